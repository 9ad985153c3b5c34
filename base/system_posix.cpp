#include <dirent.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>

#include "fseq2ws2/base/files.h"
#include "fseq2ws2/base/system.h"

namespace fseq2ws2::sys {

namespace {

// The hidden name adds 12 bytes to the target's own; without a cut, a target name that the file
// system accepts (up to 255 bytes) could not be written because its temporary name is too long.
constexpr std::size_t longest_name_part = 200;
constexpr std::size_t random_part = 6;

std::string hidden_prefix(const std::string& name) {
  std::string prefix(".");
  prefix.append(utf8_prefix(name, longest_name_part)).append(".tmp-");
  return prefix;
}

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : (std::filesystem::path(folder) / name).string();
}

const char* folder_or_here(const std::string& folder) {
  return folder.empty() ? "." : folder.c_str();
}

int fd_of(const File& file) { return static_cast<int>(file.handle()); }

// The names a signal handler must remove: fixed slots, so that the handler neither allocates nor
// locks. A slot is 0 free, 1 being filled, 2 holding a name.
struct CleanupSlot {
  std::atomic<int> state{0};
  char path[4096];
};
std::array<CleanupSlot, 64> cleanup_slots;

int remember_for_cleanup(const std::string& path) {
  if (path.size() >= sizeof cleanup_slots[0].path) return -1;
  for (std::size_t i = 0; i < cleanup_slots.size(); ++i) {
    int expected = 0;
    if (cleanup_slots[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(cleanup_slots[i].path, path.c_str(), path.size() + 1);
      cleanup_slots[i].state.store(2);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void forget_for_cleanup(const std::string& path) {
  for (auto& slot : cleanup_slots) {
    if (slot.state.load() == 2 && path == slot.path) {
      slot.state.store(0);
      return;
    }
  }
}

extern "C" void on_termination(int sig) {
  const int saved = errno;
  for (auto& slot : cleanup_slots) {
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
  const char* text = sig == SIGINT ? "\nfseq2ws2: прервано (SIGINT), незаписанные файлы удалены\n"
                     : sig == SIGTERM
                         ? "\nfseq2ws2: остановлено (SIGTERM), незаписанные файлы удалены\n"
                         : "\nfseq2ws2: терминал закрыт (SIGHUP), незаписанные файлы удалены\n";
  [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, text, std::strlen(text));
  // Ending by the same signal gives the parent the conventional status (128 + signal number).
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved;
}

std::string random_name(const std::string& prefix) {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  std::string name = prefix;
  for (std::size_t i = 0; i < random_part; ++i) name += letters[pick(gen)];
  return name;
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "папка, а не файл";
  if (S_ISFIFO(mode)) return "именованный канал (FIFO), а не обычный файл";
  if (S_ISCHR(mode)) return "символьное устройство, а не обычный файл";
  if (S_ISBLK(mode)) return "блочное устройство, а не обычный файл";
  if (S_ISSOCK(mode)) return "сокет, а не обычный файл";
  return "особый файл, а не обычный";
}

void sync_folder(const std::string& folder, int& error) {
  const int fd = ::open(folder_or_here(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder the user may write but not list cannot be opened for the flush; the rename stands.
  if (fd < 0) return;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) error = errno;
  ::close(fd);
}

// Read where the system tells it: setting the mask to learn it would change it for a moment for
// every thread, and a file another thread creates then would be open to all.
mode_t current_umask() {
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  static std::mutex umask_lock;
  const std::lock_guard lock(umask_lock);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

File::~File() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.release();
  }
  return *this;
}

int File::close() {
  if (handle_ < 0) return 0;
  return ::close(static_cast<int>(release())) == 0 ? 0 : errno;
}

OpenedInput open_input(const std::string& path) {
  OpenedInput in;
  struct stat st {};
  // Looked at before opening: opening a FIFO blocks until a writer comes, and opening some
  // devices has effects of its own.
  if (::stat(path.c_str(), &st) != 0) {
    in.error = errno;
    return in;
  }
  if (!S_ISREG(st.st_mode)) {
    in.not_regular = kind_of(st.st_mode);
    return in;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    in.error = errno;
    return in;
  }
  File file(fd);
  // The path may have been swapped for something else between the look and the open.
  if (::fstat(fd, &st) != 0) {
    in.error = errno;
    return in;
  }
  if (!S_ISREG(st.st_mode)) {
    in.not_regular = kind_of(st.st_mode);
    return in;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  in.file = std::move(file);
  in.size = static_cast<std::uint64_t>(st.st_size);
  return in;
}

Mapping map_read_only(const File& file, std::uint64_t size) {
  if (!file.is_open() || size == 0 || size > SIZE_MAX) return {};
  const auto bytes = static_cast<std::size_t>(size);
  void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd_of(file), 0);
  if (p == MAP_FAILED) return {};
  // The run reads the frames front to back; read-ahead in large steps pays.
  ::madvise(p, bytes, MADV_SEQUENTIAL);
  return {static_cast<const std::uint8_t*>(p), bytes};
}

void unmap(const Mapping& mapping) {
  if (mapping.data) ::munmap(const_cast<std::uint8_t*>(mapping.data), mapping.size);
}

std::int64_t read_some(const File& file, std::uint8_t* data, std::size_t size, int& error) {
  for (;;) {
    const ssize_t n = ::read(fd_of(file), data, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

int write_all(const File& file, ByteView bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    const ssize_t w = ::write(fd_of(file), p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int sync(const File& file) { return ::fsync(fd_of(file)) == 0 ? 0 : errno; }

void start_writeback(const File& file, std::uint64_t offset, std::uint64_t size) {
#if defined(__linux__)
  ::sync_file_range(file.handle(), static_cast<off_t>(offset), static_cast<off_t>(size),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)size;
#endif
}

std::string resolve_links(const std::string& path, int& error) {
  std::filesystem::path p(path);
  // The system's own limit on links followed in one path.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p.string();
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
    if (n < 0) {
      error = errno;
      return p.string();
    }
    link.resize(static_cast<std::size_t>(n));
    const std::filesystem::path next(link);
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  error = ELOOP;
  return p.string();
}

FileIdentity identify(const std::string& path) {
  FileIdentity identity;
  int error = 0;
  // The file the writer would replace: the one the last link points to, as the atomic file
  // finds it.
  const std::string resolved = resolve_links(path, error);
  struct stat st {};
  if (::stat(resolved.c_str(), &st) == 0) {
    identity.exists = true;
    identity.volume = static_cast<std::uint64_t>(st.st_dev);
    identity.id_low = static_cast<std::uint64_t>(st.st_ino);
  }
  std::error_code ec;
  std::filesystem::path name = std::filesystem::absolute(resolved.empty() ? "." : resolved, ec);
  if (ec) name = resolved;
  // The folders on the way are resolved too; what does not exist yet is kept as spelled.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(name, ec);
  identity.name = (ec ? name : canonical).lexically_normal().string();
  return identity;
}

std::string as_system_reads(const std::string& path) { return path; }

const char* device_name(const std::string&) { return nullptr; }

bool is_read_only(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The superuser may write anything, so a file nobody may write is read-only for it too.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

Temporary create_named_temporary(const std::string& folder, const std::string& name) {
  Temporary t;
  t.folder = folder;
  std::string pattern = in_folder(folder, hidden_prefix(name) + "XXXXXX");
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    t.error = errno;
    return t;
  }
  t.file = File(fd);
  t.named = pattern;
  remember_for_cleanup(t.named);
  // Held until the file is published or removed: a later run's clean-up leaves a locked file be.
  ::flock(fd, LOCK_EX | LOCK_NB);
  return t;
}

Temporary create_temporary(const std::string& folder, const std::string& name) {
  const int fd = ::open(folder_or_here(folder), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Kernels and file systems without unnamed files answer with one of these.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      return create_named_temporary(folder, name);
    }
    Temporary t;
    t.folder = folder;
    t.error = errno;
    return t;
  }
  Temporary t;
  t.folder = folder;
  t.file = File(fd);
  ::flock(fd, LOCK_EX | LOCK_NB);
  return t;
}

bool supports_unnamed_temporaries(const std::string& folder) {
  const int fd = ::open(folder_or_here(folder), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void take_permissions(const Temporary& temporary, const std::string& like) {
  const int fd = fd_of(temporary.file);
  struct stat st {};
  if (::stat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // Only the superuser may give a file away; anyone else keeps being its owner.
    [[maybe_unused]] const int owned = ::fchown(fd, st.st_uid, st.st_gid);
    ::fchmod(fd, st.st_mode & 07777);
    return;
  }
  // An unnamed file was made with the mode a new file gets; only the named kind starts private.
  if (temporary.named.empty()) return;
  ::fchmod(fd, 0666 & ~current_umask());
}

int publish(Temporary& temporary, const std::string& target, Blame& blame) {
  blame = Blame::file;
  if (temporary.named.empty()) {
    // An unnamed file can only be linked to a name that is free; it gets a hidden one for the
    // moment before the rename, which also replaces an existing target in one step.
    const std::string prefix = hidden_prefix(std::filesystem::path(target).filename().string());
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_of(temporary.file));
    // A target that does not exist yet takes the link itself, and no name is ever left over.
    if (::linkat(AT_FDCWD, self, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      int error = 0;
      sync_folder(temporary.folder, error);
      if (error != 0) blame = Blame::folder_flush;
      return error;
    }
    for (int attempt = 0; attempt < 100 && temporary.named.empty(); ++attempt) {
      const std::string named = in_folder(temporary.folder, random_name(prefix));
      const int slot = remember_for_cleanup(named);
      int r = ::linkat(AT_FDCWD, self, AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW);
      if (r != 0 && errno == ENOENT) {
        // No /proc mounted: the direct form, which needs more privileges.
        r = ::linkat(fd_of(temporary.file), "", AT_FDCWD, named.c_str(), AT_EMPTY_PATH);
      }
      if (r == 0) {
        temporary.named = named;
        break;
      }
      const int err = errno;
      if (slot >= 0) cleanup_slots[static_cast<std::size_t>(slot)].state.store(0);
      if (err != EEXIST) {
        if (err == EACCES || err == EPERM || err == EROFS) blame = Blame::folder;
        return err;
      }
    }
    if (temporary.named.empty()) return EEXIST;
  }
  if (::rename(temporary.named.c_str(), target.c_str()) != 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM || err == EROFS) blame = Blame::folder;
    discard(temporary);
    return err;
  }
  forget_for_cleanup(temporary.named);
  temporary.named.clear();
  int error = 0;
  sync_folder(temporary.folder, error);
  if (error != 0) blame = Blame::folder_flush;
  return error;
}

void discard(Temporary& temporary) {
  if (!temporary.named.empty()) {
    ::unlink(temporary.named.c_str());
    forget_for_cleanup(temporary.named);
    temporary.named.clear();
  }
  temporary.file.close();
}

void remove_stale_temporaries(const std::string& folder, const std::string& name) {
  const std::string prefix = hidden_prefix(name);
  DIR* dir = ::opendir(folder_or_here(folder));
  if (dir == nullptr) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view entry(e->d_name);
    if (entry.size() != prefix.size() + random_part || !entry.starts_with(prefix)) continue;
    const int fd =
        ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A file still locked belongs to a run that is writing it right now.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(dfd, e->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

void prepare_process_memory() {
#if defined(__GLIBC__)
  // Blocks under 32 MiB come from the heap, and its free top is kept up to 128 MiB: more than
  // a run's buffers take at once. Larger blocks are still mapped, among them the 64 MiB table
  // of every colour, which must come as fresh zero pages rather than as heap to be cleared.
  // One heap for all threads rather than one per thread: what a worker gives back is there for
  // the next stage instead of kept apart in a heap of its own, which would add to the peak; the
  // workers allocate outside their loops, so they seldom wait for each other there.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

// A signal handler ends the process within the signal's delivery, so there is no second thread
// to race the program's own end.
void end_of_program() {}

void prepare_process_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction sa {};
      sa.sa_handler = on_termination;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

namespace {

constexpr std::uint64_t unknown_memory = std::numeric_limits<std::uint64_t>::max();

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
  return unknown_memory;
}

std::uint64_t read_number_file(const char* path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max") return unknown_memory;
  try {
    return std::stoull(text);
  } catch (const std::exception&) {
    return unknown_memory;
  }
}

std::uint64_t process_vm_size() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t pages = 0;
  if (!(in >> pages)) return 0;
  return pages * 4096;
}

}  // namespace

std::uint64_t available_memory() {
  std::uint64_t best = unknown_memory;
  if (const auto kib = meminfo_kib("MemAvailable"); kib != unknown_memory) best = kib * 1024;
  const auto cg_max = read_number_file("/sys/fs/cgroup/memory.max");
  const auto cg_cur = read_number_file("/sys/fs/cgroup/memory.current");
  if (cg_max != unknown_memory && cg_cur != unknown_memory)
    best = std::min(best, cg_max > cg_cur ? cg_max - cg_cur : 0);
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t used = process_vm_size();
    best = std::min<std::uint64_t>(best, as.rlim_cur > used ? as.rlim_cur - used : 0);
  }
  return best;
}

// File names are bytes here, and the narrow strings of the standard library take them as they
// are.
std::filesystem::path to_path(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string path_string(const std::filesystem::path& path) { return path.string(); }

bool reads_as_spelled(const std::string&) { return true; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void prepare_console() {}

bool error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace fseq2ws2::sys
