#include "paired_runs.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench_util.h"

namespace fseq2ws2::bench {

namespace {

// The fields of /proc/PID/status the samples need: the program's name, its high-water mark of
// resident memory and its anonymous resident memory now.
struct Status {
  std::string name;
  std::int64_t hwm_kib = 0, anon_kib = 0;
};

Status status_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  Status s;
  std::string key;
  while (in >> key) {
    if (key == "Name:") {
      in >> s.name;
    } else if (key == "VmHWM:") {
      in >> s.hwm_kib;
    } else if (key == "RssAnon:") {
      in >> s.anon_kib;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return s;
}

std::string own_name() { return status_of(::getpid()).name; }

// The console tool of this build, or the one $FSEQ2WS2_BENCH_TOOL names (another build's, to
// set two versions side by side on the same machine).
std::string tool_path() {
  const char* other = std::getenv("FSEQ2WS2_BENCH_TOOL");
  return other && *other ? other : FSEQ2WS2_CLI_PATH;
}

}  // namespace

Sample run_sampled(const std::vector<std::string>& argv) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  Sample s;
  int status = 0;
  rusage usage{};
  // Sampled only once the child runs its own program: until then its pages are the bench's
  // (shared after the fork), and the resident memory of the system's accounting (ru_maxrss)
  // counts them too.
  static const std::string bench_name = own_name();
  std::int64_t anon = 0, hwm = 0;
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    const Status now = status_of(pid);
    if (!now.name.empty() && now.name != bench_name) {
      anon = std::max(anon, now.anon_kib);
      hwm = std::max(hwm, now.hwm_kib);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  s.seconds = seconds_since(start);
  // The high-water mark as last seen, or where the child ended before a sample, the system's.
  s.peak_mb = (hwm > 0 ? hwm : usage.ru_maxrss) / 1024.0;
  s.peak_anon_mb = anon / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
    std::exit(1);
  }
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

Paired paired(int pairs, const std::vector<std::string>& prefix, const std::string& input,
              const std::vector<std::string>& tool_args, const std::string& dir, Files files,
              Copy copy) {
  const std::string copied = dir + "/copy.fseq";
  const std::string output = input.substr(0, input.size() - std::strlen(".fseq")) + "_ws2.bin";
  std::vector<std::string> c = prefix;
  if (copy == Copy::plain) {
    c.insert(c.end(), {"cp", input, copied});
  } else {
    c.insert(c.end(), {"sh", "-c", "cp -- \"$1\" \"$2\" && sync -- \"$2\"", "sh", input, copied});
  }
  std::vector<std::string> t = prefix;
  t.push_back(tool_path());
  t.insert(t.end(), tool_args.begin(), tool_args.end());
  t.push_back(input);
  if (files == Files::replaced) {
    run_sampled(c);
    run_sampled(t);
  }
  std::vector<double> base, tool, ratio, peak, anon;
  for (int i = 0; i < pairs; ++i) {
    // Each starts with the disk caught up, so that neither waits for the other's writes (an
    // fsync commits the file system's journal, and with it every dirty file).
    if (files == Files::fresh) std::filesystem::remove(copied);
    ::sync();
    const Sample a = run_sampled(c);
    if (files == Files::fresh) std::filesystem::remove(output);
    ::sync();
    const Sample b = run_sampled(t);
    base.push_back(a.seconds);
    tool.push_back(b.seconds);
    ratio.push_back(b.seconds / a.seconds);
    peak.push_back(b.peak_mb);
    anon.push_back(b.peak_anon_mb);
  }
  std::filesystem::remove(copied);
  return {median(base), median(tool), median(ratio), *std::max_element(peak.begin(), peak.end()),
          *std::max_element(anon.begin(), anon.end())};
}

}  // namespace fseq2ws2::bench
