// On POSIX systems: inputs that are not files, temporaries that no ending (a kill, a signal, a
// file-size limit) leaves behind, and replaced outputs that keep their links and permissions.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include "fseq2ws2/base/atomic_file.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/files.h"
#include "fseq2ws2/base/system.h"
#include "fseq_builder.h"
#include "system_helpers.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace fs = std::filesystem;

// Runs `body` in a child process that ends with its result. A child still running after
// `seconds` is ended by SIGALRM, so a call that blocks fails the test instead of hanging it.
int in_child(const std::function<int()>& body, unsigned seconds = 10) {
  // The child works on a copy of the parent's memory, so nothing that `body` changes there reaches
  // the test. The exit status is the way back for its result.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(seconds);
    // Stays 99 when `body` throws, which keeps an unexpected exception apart from the results 0, 1
    // and 2 that the tests return.
    int result = 99;
    try {
      result = body();
    } catch (const std::exception& e) {
      std::cerr << "child: " << e.what() << "\n";
    }
    // _exit runs no destructors and no exit handlers, so the objects that fork copied from the
    // parent, such as its TempDir, are not torn down a second time by the child.
    std::cerr.flush();
    ::_exit(result);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A death by signal becomes 128 plus the signal's number, as shells report it: SIGALRM is 14, so
  // a blocked call gives 142 and cannot be mistaken for a result of `body`.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each input runs in a child because a plain read could go on without end: opening a FIFO that has
// no writer blocks, and /dev/zero never reaches its end.
TEST(Inputs, WhatIsNotARegularFileIsRefusedBeforeAnythingIsRead) {
  TempDir dir;
  const std::string fifo = dir.file("show.fseq");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = dir.file("socket.fseq");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Zeroed first, since strncpy below copies at most one byte less than the field holds and relies
  // on the last one being zero already.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  // Binding is what creates the socket's name in the folder. Nobody has to listen on it for the
  // refusal.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  const struct {
    std::string path;
    std::string what;
  } cases[] = {
      {.path = fifo, .what = "именованный канал (FIFO), а не обычный файл"},
      {.path = "/dev/zero", .what = "символьное устройство, а не обычный файл"},
      {.path = dir.path().string(), .what = "папка, а не файл"},
      {.path = socket_path, .what = "сокет, а не обычный файл"},
  };
  for (const auto& c : cases) {
    const int result = in_child(
        [&] {
          try {
            read_whole_file(c.path);
          } catch (const Error& e) {
            const std::string expected =
                "Не удалось прочитать файл «" + c.path + "»: это " + c.what;
            if (e.what() == expected) return 0;
            std::cerr << e.what() << "\n";
          }
          // Reached both when nothing was thrown and when the words differ. In the second case the
          // actual text has gone to stderr.
          return 1;
        },
        5);
    EXPECT_EQ(result, 0) << c.path;
  }
  ::close(sock);
}

TEST(AtomicFileReplacing, ALinkStaysALinkAndItsTargetIsReplaced) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  write_file(dir.file("real/show_ws2.bin"), std::string("old"));
  // A relative link is resolved from the folder that holds the link, not from the working
  // directory, so the target lies in dir/real.
  fs::create_symlink("real/show_ws2.bin", dir.path() / "show_ws2.bin");
  fs::create_symlink("real/new_ws2.bin", dir.path() / "new_ws2.bin");  // points at nothing yet
  write_through(dir.file("show_ws2.bin"), "new");
  write_through(dir.file("new_ws2.bin"), "fresh");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "show_ws2.bin"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "new_ws2.bin"));
  EXPECT_EQ(text_of(dir.file("real/show_ws2.bin")), "new");
  EXPECT_EQ(text_of(dir.file("real/new_ws2.bin")), "fresh");
  // Both folders are listed in full, so a temporary left beside the link or beside its target
  // would show up as an extra name.
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"new_ws2.bin", "real", "show_ws2.bin"}));
  EXPECT_EQ(names_in(dir.path() / "real"),
            (std::vector<std::string>{"new_ws2.bin", "show_ws2.bin"}));

  // Two links that point at each other have no final target, so following them has to end in an
  // error.
  fs::create_symlink("loop_b", dir.path() / "loop_a");
  fs::create_symlink("loop_a", dir.path() / "loop_b");
  EXPECT_THAT([&] { write_through(dir.file("loop_a"), "x"); },
              ThrowsMessage<Error>(HasSubstr("слишком много символических ссылок")));
}

TEST(AtomicFileReplacing, AReplacedFileKeepsItsPermissions) {
  TempDir dir;
  // Replacing a file by rename brings in a new inode, so the old mode survives only if it is
  // carried over to the temporary. Three different modes make sure that no default passes by
  // chance.
  for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755)}) {
    const std::string path = dir.file("show_ws2.bin");
    write_file(path, std::string("old"));
    fs::permissions(path, mode);
    write_through(path, "new");
    EXPECT_EQ(fs::status(path).permissions(), mode) << static_cast<int>(mode);
    EXPECT_EQ(text_of(path), "new");
  }
  // A new file gets what the user's mask leaves, whichever kind of temporary carried it.
  const mode_t old_mask = ::umask(027);
  // Files are usually asked for with 0666, and the mask 027 takes away writing for the group and
  // everything for others: 0666 & ~027 = 0640.
  write_through(dir.file("fresh_ws2.bin"), "new");
  // No file called named_ws2.bin exists yet, so there is no old mode to take over and the mask
  // decides. The mask must still be 027 while take_permissions runs.
  sys::Temporary named = sys::create_named_temporary(dir.path().string(), "named_ws2.bin");
  sys::take_permissions(named, dir.file("named_ws2.bin"));
  ::umask(old_mask);
  EXPECT_EQ(fs::status(dir.file("fresh_ws2.bin")).permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status(named.named).permissions(), fs::perms(0640));
  // This temporary is never committed, so its name has to be removed by hand.
  sys::discard(named);
}

// Made so that even the superuser cannot create files there: immutable where the file system
// has the flag, read-only for everyone else.
class LockedFolder {
 public:
  // Permission bits do not stop the superuser, who therefore needs the immutable flag; for other
  // users mode 0555 is enough. The flags are read first so that setting one bit keeps the rest.
  explicit LockedFolder(const fs::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (::geteuid() == 0) {
      if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        // Stays false where the file system refuses the flag. `locked()` then reports that the
        // superuser is not held back, and the test is skipped.
        immutable_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
      }
    } else {
      fs::permissions(path, fs::perms(0555));
    }
  }
  // The folder has to be opened up again before anything can delete its contents. In the test the
  // lock is declared after the TempDir, so it is destroyed first.
  ~LockedFolder() {
    if (immutable_) {
      int flags = 0;
      ::ioctl(fd_, FS_IOC_GETFLAGS, &flags);
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    } else {
      fs::permissions(path_, fs::perms(0755));
    }
    ::close(fd_);
  }
  bool locked() const { return immutable_ || ::geteuid() != 0; }

 private:
  fs::path path_;
  int fd_ = -1;
  bool immutable_ = false;
};

TEST(AtomicFileReplacing, AFolderThatTakesNoNewFileIsNamed) {
  TempDir dir;
  const fs::path ro = dir.path() / "ro";
  fs::create_directory(ro);
  const std::string path = (ro / "a_ws2.bin").string();
  // The old file must exist before the lock, since nothing can be created in the folder
  // afterwards.
  write_file(path, std::string("old"));
  const LockedFolder lock(ro);
  if (!lock.locked()) GTEST_SKIP() << "no way to lock a folder against the superuser here";
  // Overwriting the old file in place might be allowed, but an atomic replacement first needs a
  // new file beside it. The message therefore names the folder as well as the output.
  EXPECT_THAT([&] { write_through(path, "new"); },
              ThrowsMessage<Error>(HasSubstr("Не удалось записать файл «" + path + "»: в папке «" +
                                             ro.string() + "» нельзя создать файл:")));
}

// A child that writes the same 4 MiB file over and over until it is stopped.
[[noreturn]] void write_forever(const std::string& target) {
  // 65,536 bytes a chunk, written 64 times, makes 4,194,304 bytes.
  const Bytes chunk(1 << 16, 0x5A);
  for (;;) {
    AtomicFile file(target);
    for (int i = 0; i < 64; ++i) file.write(chunk);
    file.commit();
  }
}

TEST(Endings, AKilledWriterLeavesNoTemporaryAndNoTornFile) {
  TempDir dir;
  const std::string target = dir.file("show_ws2.bin");
  const bool unnamed = sys::supports_unnamed_temporaries(dir.path().string());
  // The fixed seed repeats the same delays in each run, though the point in the write that a kill
  // hits still depends on scheduling.
  std::mt19937 gen(12);
  std::uniform_int_distribution<int> delay_us(0, 40000);
  int leftovers = 0;
  for (int round = 0; round < 12; ++round) {
    const pid_t pid = ::fork();
    // Does not return, so the child cannot fall through into the parent's part of the loop.
    if (pid == 0) write_forever(target);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(gen)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // A kill before the first commit leaves no target at all, which is allowed. Once the name
    // exists it must stand for a whole file of 64 << 16 = 4,194,304 bytes, never a part of one.
    if (fs::exists(target)) {
      EXPECT_EQ(fs::file_size(target), 64u << 16);
    }
    // Counts the names besides the target: two names with the target among them add 1. A leftover
    // that is still there in a later round is counted again.
    leftovers += static_cast<int>(names_in(dir.path()).size()) - (fs::exists(target) ? 1 : 0);
  }
  // Only the instant between linking the finished file to a hidden name and the rename can
  // leave a name behind (before unnamed files, a kill during the write left one every time).
  if (unnamed) {
    EXPECT_LT(leftovers, 3);
  }
  // Whatever a kill left, the next write beside it clears away.
  write_through(target, "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"show_ws2.bin"});
}

TEST(Endings, InterruptSignalsRemoveNamedTemporariesAndEndByTheSignal) {
  for (const int sig : {SIGINT, SIGTERM}) {
    TempDir dir;
    int err_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(err_pipe[1], STDERR_FILENO);
      // Runs in the child, after stderr has been turned into the pipe, so the parent can read what
      // is said when the signal comes.
      sys::prepare_process_signals();
      sys::Temporary t = sys::create_named_temporary(dir.path().string(), "show_ws2.bin");
      const Bytes chunk(1 << 12, 1);
      for (;;) {
        sys::write_all(t.file, chunk);
        ::usleep(1000);
      }
    }
    ::close(err_pipe[1]);
    // Waits at most 500 times 10 ms, about 5 seconds, for the temporary to appear. A signal sent
    // earlier could come before there is anything to remove.
    for (int i = 0; i < 500 && names_in(dir.path()).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(names_in(dir.path()).size(), 1u);
    // Gives the child time to get into its writing loop, so the signal interrupts a file that is
    // being filled.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string said;
    char buf[512];
    // Reading ends when no write end of the pipe is open: the parent has closed its own above, and
    // the child's went with the child. With the parent's still open, this loop would wait forever.
    for (ssize_t n; (n = ::read(err_pipe[0], buf, sizeof buf)) > 0;) said.append(buf, n);
    ::close(err_pipe[0]);
    // The child must die by the signal itself and not by an ordinary exit, so that whoever started
    // it can see that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_THAT(said, HasSubstr("незаписанные файлы удалены"));
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
}

TEST(Endings, AFileSizeLimitIsAWriteErrorNotADeath) {
  TempDir dir;
  const std::string target = dir.file("show_ws2.bin");
  // The limit holds for a whole process and the hard one cannot be raised again without
  // privileges, so it is set in a child and leaves the other tests alone.
  const int result = in_child([&] {
    // 65,536 bytes are allowed and 1,048,576 are written. Going past the limit raises SIGXFSZ,
    // which by default kills the process; the write reports EFBIG only when that signal is
    // ignored, blocked or handled.
    const rlimit limit{1 << 16, 1 << 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      write_through(target, std::string(1 << 20, 'x'));
    } catch (const Error& e) {
      return std::string(e.what()) ==
                     "Не удалось записать файл «" + target + "»: файл слишком большой"
                 ? 0
                 : 1;
    }
    // No error at all despite the limit, kept apart from 1, which stands for an error in other
    // words.
    return 2;
  });
  EXPECT_EQ(result, 0);
  // The failed write must take its temporary with it and leave no partial target.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace fseq2ws2::testing
