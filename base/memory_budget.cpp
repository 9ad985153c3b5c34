#include "memory_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace fseq2ws2 {

namespace {
constexpr std::uint64_t unknown = std::numeric_limits<std::uint64_t>::max();

// "MemAvailable:   123456 kB" in /proc/meminfo.
std::uint64_t meminfo_kib(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  std::uint64_t value = 0;
  std::string unit;
  while (in >> name >> value) {
    std::getline(in, unit);
    if (name == key + ":") return value;
  }
  return unknown;
}

std::uint64_t read_number_file(const char* path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max") return unknown;
  try {
    return std::stoull(text);
  } catch (const std::exception&) {
    return unknown;
  }
}

std::uint64_t process_vm_size() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t pages = 0;
  if (!(in >> pages)) return 0;
  return pages * 4096;
}
}  // namespace

std::uint64_t available_memory_bytes() {
  std::uint64_t best = unknown;
  if (const auto kib = meminfo_kib("MemAvailable"); kib != unknown) best = kib * 1024;
  const auto cg_max = read_number_file("/sys/fs/cgroup/memory.max");
  const auto cg_cur = read_number_file("/sys/fs/cgroup/memory.current");
  if (cg_max != unknown && cg_cur != unknown)
    best = std::min(best, cg_max > cg_cur ? cg_max - cg_cur : 0);
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t used = process_vm_size();
    best = std::min<std::uint64_t>(best, as.rlim_cur > used ? as.rlim_cur - used : 0);
  }
  return best;
}

}  // namespace fseq2ws2
