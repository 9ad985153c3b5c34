#pragma once
// Runs a piece of a test in a child process that a time-out ends, for inputs that could block a
// reader forever (FIFOs, devices).
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace fseq2ws2::testing {

// The child's result; a child blocked for `seconds` is ended by SIGALRM and fails the test.
inline int in_child(const std::function<int()>& body, unsigned seconds = 5) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(seconds);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace fseq2ws2::testing
