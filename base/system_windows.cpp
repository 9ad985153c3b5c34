#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>

#include "fseq2ws2/base/files.h"
#include "fseq2ws2/base/system.h"

namespace fseq2ws2::sys {

namespace {

// As on POSIX: the hidden name adds 12 bytes to the target's own, and NTFS takes names of up to
// 255 UTF-16 units, which 200 bytes of UTF-8 never exceed.
constexpr std::size_t longest_name_part = 200;
constexpr std::size_t random_part = 6;

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), s.data(), n,
                        nullptr, nullptr);
  return s;
}

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.handle()); }

NativeHandle native(HANDLE h) { return reinterpret_cast<NativeHandle>(h); }

// Windows' error codes as the error numbers the messages are worded for.
int errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
      return ENODEV;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETWORK_UNREACHABLE:
      return ENOTCONN;
    case ERROR_SEM_TIMEOUT:
      return ETIMEDOUT;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    default:
      return EIO;
  }
}

int last_errno() { return errno_of(::GetLastError()); }

std::string hidden_prefix(const std::string& name) {
  std::string prefix(".");
  prefix.append(utf8_prefix(name, longest_name_part)).append(".tmp-");
  return prefix;
}

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : path_string(to_path(folder) / to_path(name));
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

// Whether the system deletes the file when its last handle closes, the process's end included.
bool mark_for_deletion(HANDLE h, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// The names the console handler must remove, in fixed slots as on POSIX: the handler runs on a
// thread of its own while the run may be adding or removing a name. 0 free, 1 being filled, 2
// holding a name, 3 taken by the handler.
struct CleanupSlot {
  std::atomic<int> state{0};
  wchar_t path[4096];
};
std::array<CleanupSlot, 64> cleanup_slots;

void remember_for_cleanup(const std::string& path) {
  const std::wstring w = wide(path);
  if (w.size() >= std::size(cleanup_slots[0].path)) return;
  for (auto& slot : cleanup_slots) {
    int expected = 0;
    if (slot.state.compare_exchange_strong(expected, 1)) {
      std::wmemcpy(slot.path, w.c_str(), w.size() + 1);
      slot.state.store(2);
      return;
    }
  }
}

void forget_for_cleanup(const std::string& path) {
  const std::wstring w = wide(path);
  for (auto& slot : cleanup_slots) {
    int holding = 2;
    if (slot.state.load() == 2 && w == slot.path && slot.state.compare_exchange_strong(holding, 0))
      return;
  }
}

// Steps that leave a file behind if the process ends in their middle: making a temporary, until
// it is remembered and marked for deletion, and publishing one, from the mark's removal to the
// rename. The console handler runs on a thread of its own while the run goes on: it waits for the
// step under way to finish and lets no other begin.
std::atomic<int> steps_under_way{0};
std::atomic<bool> ending{false};

// Who ends the process: the program returning its status, or the console handler. Claimed
// once, so the two never both act.
enum Fate : int { running, interrupted, finished };
std::atomic<int> fate{running};

class UncutStep {
 public:
  UncutStep() {
    steps_under_way.fetch_add(1);
    if (ending.load()) {
      steps_under_way.fetch_sub(1);
      // The handler is ending the process: nothing more is made or published.
      for (;;) ::Sleep(INFINITE);
    }
  }
  ~UncutStep() { steps_under_way.fetch_sub(1); }
  UncutStep(const UncutStep&) = delete;
  UncutStep& operator=(const UncutStep&) = delete;
};

BOOL WINAPI on_console_event(DWORD event) {
  const char* text = nullptr;
  switch (event) {
    case CTRL_C_EVENT:
      text = "\nfseq2ws2: прервано (Ctrl+C), незаписанные файлы удалены\n";
      break;
    case CTRL_BREAK_EVENT:
      text = "\nfseq2ws2: прервано (Ctrl+Break), незаписанные файлы удалены\n";
      break;
    case CTRL_CLOSE_EVENT:
      text = "\nfseq2ws2: окно консоли закрыто, незаписанные файлы удалены\n";
      break;
    default:
      return FALSE;
  }
  int expected = running;
  // The program is ending with its own status and nothing left half done.
  if (!fate.compare_exchange_strong(expected, interrupted)) return TRUE;
  ending.store(true);
  // A rename on a slow network disk may take a while, but not for ever: after two seconds the
  // process ends regardless (on a closed console Windows ends it after five).
  const ULONGLONG give_up = ::GetTickCount64() + 2000;
  while (steps_under_way.load() > 0 && ::GetTickCount64() < give_up) ::Sleep(1);
  // A file still open here goes once the process has ended and closed it. A slot taken here
  // (3) is neither forgotten nor filled again by the run, which goes on meanwhile on its own
  // thread.
  for (auto& slot : cleanup_slots) {
    int holding = 2;
    if (slot.state.compare_exchange_strong(holding, 3)) ::DeleteFileW(slot.path);
  }
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
              &written, nullptr);
  // Ended here and now, with STATUS_CONTROL_C_EXIT, the status a parent expects of an
  // interrupted program. The default handler would call ExitProcess on this thread instead: it
  // stops the other threads wherever they are, then runs the C runtime's and the DLLs' clean-up,
  // which may wait for ever on a lock one of the stopped threads held (or race the main thread's
  // own exit when the run was just ending). Nothing is left to flush: the open temporaries go
  // with their handles.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

File::~File() {
  if (handle_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = other.release();
  }
  return *this;
}

int File::close() {
  if (handle_ < 0) return 0;
  return ::CloseHandle(reinterpret_cast<HANDLE>(release())) ? 0 : last_errno();
}

OpenedInput open_input(const std::string& path) {
  OpenedInput in;
  const std::wstring name = wide(path);
  // "CON.fseq" is the console, not a file: told by its name, before anything is opened.
  if (const char* device = device_name(path)) {
    in.not_regular = device;
    return in;
  }
  // A folder cannot be opened as a file at all; it is told apart first. Not so a name in the
  // device space (\\.\pipe\..., \\.\COM1): asking for its attributes would take a pipe's
  // waiting instance, and only the handle's type tells there.
  if (!name.starts_with(L"\\\\.\\")) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      in.error = last_errno();
      return in;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      in.not_regular = "папка, а не файл";
      return in;
    }
  }
  // Others may go on reading, writing or even renaming the file: a show open in xLights stays
  // readable.
  const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    in.error = last_errno();
    return in;
  }
  File file(native(h));
  // Device names (NUL, CON, COM1) and pipes open like files; only the type of the open handle
  // tells, and nothing has been read from them yet.
  switch (::GetFileType(h)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_CHAR:
      in.not_regular = "символьное устройство, а не обычный файл";
      return in;
    case FILE_TYPE_PIPE:
      in.not_regular = "именованный канал, а не обычный файл";
      return in;
    default:
      in.not_regular = "особый файл, а не обычный";
      return in;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    in.error = last_errno();
    return in;
  }
  // The path may have been swapped for a folder between the look and the open.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    in.not_regular = "папка, а не файл";
    return in;
  }
  in.file = std::move(file);
  in.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return in;
}

Mapping map_read_only(const File& file, std::uint64_t size) {
  if (!file.is_open() || size == 0 || size > SIZE_MAX) return {};
  const HANDLE mapping =
      ::CreateFileMappingW(handle_of(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return {};
  const auto bytes = static_cast<std::size_t>(size);
  void* p = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, bytes);
  // The view keeps the mapping alive.
  ::CloseHandle(mapping);
  if (p == nullptr) return {};
  return {static_cast<const std::uint8_t*>(p), bytes};
}

void unmap(const Mapping& mapping) {
  if (mapping.data) ::UnmapViewOfFile(mapping.data);
}

std::int64_t read_some(const File& file, std::uint8_t* data, std::size_t size, int& error) {
  // ReadFile counts in 32 bits.
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
  DWORD got = 0;
  if (!::ReadFile(handle_of(file), data, ask, &got, nullptr)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    error = errno_of(code);
    return -1;
  }
  return got;
}

int write_all(const File& file, ByteView bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, DWORD{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(handle_of(file), p, chunk, &written, nullptr)) return last_errno();
    if (written == 0) return EIO;
    p += written;
    n -= written;
  }
  return 0;
}

int sync(const File& file) { return ::FlushFileBuffers(handle_of(file)) ? 0 : last_errno(); }

// Windows has no call that starts writing a range without waiting for it; its cache manager
// writes behind on its own, so the hint is left out.
void start_writeback(const File&, std::uint64_t, std::uint64_t) {}

namespace {

// A path the system hands on as it is, without reading device names or dropping what ends a
// name: \\?\C:\... and the device space \\.\....
bool literal_path(std::wstring_view name) {
  return name.starts_with(L"\\\\?\\") || name.starts_with(L"\\\\.\\");
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where the last name of the path starts.
std::size_t last_name_at(std::wstring_view name) {
  std::size_t at = name.size();
  while (at > 0 && !is_separator(name[at - 1]) && !(at == 2 && name[1] == L':')) --at;
  return at;
}

// A name without the dots and spaces Windows drops from its end; "." and ".." stay.
std::wstring_view without_trailing(std::wstring_view part) {
  if (part == L"." || part == L"..") return part;
  std::size_t end = part.size();
  while (end > 0 && (part[end - 1] == L'.' || part[end - 1] == L' ')) --end;
  return end == 0 ? part : part.substr(0, end);
}

// The path as the system resolves it: \\?\ and \\?\UNC\ taken off, as the plain forms name the
// same file.
std::wstring plain_form(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

// The final path of an open handle, links and short names resolved.
std::wstring final_path_of(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= path.size()) {
    path.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  return plain_form(std::move(path));
}

// Opens a file or folder for its attributes only: that needs no share rights, so a file another
// program holds exclusively still answers. Links are followed.
HANDLE open_for_identity(const std::wstring& name) {
  return ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::wstring full_path(const std::wstring& name) {
  const DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return name;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return name;
  full.resize(got);
  return full;
}

// The name in the form Windows compares names in: every part without its trailing dots and
// spaces, separators alike, letters in upper case (NTFS looks names up by their upper case).
std::string comparable_name(std::wstring path) {
  std::wstring out;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (at > 0) out += L'\\';
    out += without_trailing(std::wstring_view(path).substr(at, end - at));
    at = end + 1;
  }
  if (!out.empty()) {
    ::CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
  }
  return narrow(out);
}

}  // namespace

std::string resolve_links(const std::string& path, int& error) {
  const std::wstring name = wide(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  // Only a link (a reparse point) is followed: every other path stays exactly as given, and a
  // link to nothing, which cannot be opened, is replaced by the file.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return path;
  }
  const HANDLE h =
      ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_CANT_RESOLVE_FILENAME) error = ELOOP;
    return path;
  }
  const std::wstring final_path = final_path_of(h);
  ::CloseHandle(h);
  return final_path.empty() ? path : narrow(final_path);
}

FileIdentity identify(const std::string& path) {
  FileIdentity identity;
  const std::wstring name = wide(path.empty() ? "." : path);
  // Nothing in the device space is opened: a pipe would take the waiting instance.
  const bool device = name.starts_with(L"\\\\.\\") || device_name(path) != nullptr;
  const HANDLE h = device ? INVALID_HANDLE_VALUE : open_for_identity(name);
  if (h != INVALID_HANDLE_VALUE) {
    FILE_ID_INFO id{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK) {
      // not a file on a volume: known by its name alone
    } else if (::GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
      identity.exists = true;
      identity.volume = id.VolumeSerialNumber;
      std::memcpy(&identity.id_low, id.FileId.Identifier, 8);
      std::memcpy(&identity.id_high, id.FileId.Identifier + 8, 8);
    } else if (::GetFileInformationByHandle(h, &info)) {
      // Older systems and file systems: the 64-bit index, which FILE_ID_INFO extends.
      identity.exists = true;
      identity.volume = info.dwVolumeSerialNumber;
      identity.id_low = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }
    std::wstring final_path = final_path_of(h);
    ::CloseHandle(h);
    if (!final_path.empty()) {
      identity.name = comparable_name(std::move(final_path));
      return identity;
    }
  }
  // A file not there yet: its folder as the system finds it, and its own name as Windows reads it.
  std::wstring full = plain_form(full_path(name));
  const std::size_t at = last_name_at(full);
  if (!device && at > 0 && at < full.size()) {
    const HANDLE folder = open_for_identity(full.substr(0, at));
    if (folder != INVALID_HANDLE_VALUE) {
      std::wstring resolved = final_path_of(folder);
      ::CloseHandle(folder);
      if (!resolved.empty()) {
        if (!is_separator(resolved.back())) resolved += L'\\';
        full = resolved + full.substr(at);
      }
    }
  }
  identity.name = comparable_name(std::move(full));
  return identity;
}

std::string as_system_reads(const std::string& path) {
  const std::wstring name = wide(path);
  if (literal_path(name)) return path;
  const std::size_t at = last_name_at(name);
  const std::wstring_view last = std::wstring_view(name).substr(at);
  const std::wstring_view kept = without_trailing(last);
  if (kept.size() == last.size()) return path;
  return narrow(std::wstring_view(name).substr(0, at + kept.size()));
}

const char* device_name(const std::string& path) {
  const std::wstring name = wide(path);
  if (literal_path(name)) return nullptr;
  // The device is the part before the first dot, spaces before it and at the end not counted:
  // "con", "NUL.txt", "com1 .fseq" are all devices.
  std::wstring_view base = without_trailing(std::wstring_view(name).substr(last_name_at(name)));
  base = base.substr(0, std::min(base.find(L'.'), base.size()));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  std::wstring upper(base);
  if (upper.empty()) return nullptr;
  ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  static constexpr std::wstring_view plain[] = {L"CON", L"PRN",    L"AUX",
                                                L"NUL", L"CONIN$", L"CONOUT$"};
  bool reserved = std::find(std::begin(plain), std::end(plain), upper) != std::end(plain);
  if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
    // COM1-COM9 and LPT1-LPT9, and the superscript digits ¹ ² ³ Windows also takes.
    const wchar_t d = upper[3];
    reserved = (d >= L'1' && d <= L'9') || d == L'\u00B9' || d == L'\u00B2' || d == L'\u00B3';
  }
  return reserved ? "зарезервированное в Windows имя устройства (CON, PRN, AUX, NUL, "
                    "COM1–COM9, LPT1–LPT9), а не файл"
                  : nullptr;
}

bool is_read_only(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

namespace {

Temporary make_named_temporary(const std::string& folder, const std::string& name) {
  Temporary t;
  t.folder = folder;
  const std::string prefix = hidden_prefix(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string named = in_folder(folder, random_name(prefix));
    // No sharing but deletion: a later run's clean-up cannot open it while this run writes it,
    // which is how it tells a live temporary from one left behind.
    const HANDLE h = ::CreateFileW(wide(named).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      t.error = errno_of(code);
      return t;
    }
    t.file = File(native(h));
    t.named = named;
    remember_for_cleanup(t.named);
    return t;
  }
  t.error = EEXIST;
  return t;
}

}  // namespace

Temporary create_named_temporary(const std::string& folder, const std::string& name) {
  const UncutStep step;
  return make_named_temporary(folder, name);
}

Temporary create_temporary(const std::string& folder, const std::string& name) {
  // Windows has no file without a name; the nearest is one the system deletes when its handle
  // closes, which also happens when the process is killed. The mark comes off just before the
  // rename. Where the file system does not take the mark, the file stays the named kind.
  const UncutStep step;
  Temporary t = make_named_temporary(folder, name);
  if (t.file.is_open()) mark_for_deletion(handle_of(t.file), true);
  return t;
}

// Every file on Windows has a name from the start.
bool supports_unnamed_temporaries(const std::string&) { return false; }

void take_permissions(const Temporary& temporary, const std::string& like) {
  // What a user sets on a file in Explorer is its attributes; the access rights are the folder's
  // for a new file and for this one alike. A read-only file is not replaced (the atomic file
  // refuses it before writing), so that attribute is never carried over.
  constexpr DWORD carried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD old = ::GetFileAttributesW(wide(like).c_str());
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;  // what a new file gets
  if (old != INVALID_FILE_ATTRIBUTES && !(old & FILE_ATTRIBUTE_DIRECTORY)) {
    attributes = old & carried;
  }
  FILE_BASIC_INFO info{};  // times of 0 stay as they are
  info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  ::SetFileInformationByHandle(handle_of(temporary.file), FileBasicInfo, &info, sizeof info);
}

int publish(Temporary& temporary, const std::string& target, Blame& blame) {
  const UncutStep step;
  blame = Blame::file;
  const HANDLE h = handle_of(temporary.file);
  // With the mark still on, the file would go when this handle closes, under its new name. (A
  // file system that refuses the mark refuses taking it off as well; the file was never marked.)
  if (!mark_for_deletion(h, false)) {
    const int err = last_errno();
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) ||
        standard.DeletePending) {
      discard(temporary);
      return err;
    }
  }
  const std::wstring to = wide(target);
  if (!::MoveFileExW(wide(temporary.named).c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = ::GetLastError();
    // Refused access is the folder's doing unless the file in the way is a folder, read-only,
    // or held open by another program (a player, a viewer): a file open even with deletion
    // shared cannot be replaced while it is open, and Windows reports all of these alike.
    if (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT) {
      const DWORD old = ::GetFileAttributesW(to.c_str());
      if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY)) {
        discard(temporary);
        return EISDIR;
      }
      if (code == ERROR_ACCESS_DENIED && old != INVALID_FILE_ATTRIBUTES) {
        // Asked for alone, the file opens only when no other handle is open on it.
        const HANDLE held = ::CreateFileW(to.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (held != INVALID_HANDLE_VALUE) {
          ::CloseHandle(held);
        } else if (::GetLastError() == ERROR_SHARING_VIOLATION) {
          code = ERROR_SHARING_VIOLATION;
        }
      }
      if (code != ERROR_SHARING_VIOLATION &&
          (old == INVALID_FILE_ATTRIBUTES || !(old & FILE_ATTRIBUTE_READONLY))) {
        blame = Blame::folder;
      }
    }
    discard(temporary);
    return errno_of(code);
  }
  forget_for_cleanup(temporary.named);
  temporary.named.clear();
  // MOVEFILE_WRITE_THROUGH has the rename on the disk when the call returns; there is no folder
  // to flush on Windows.
  return 0;
}

void discard(Temporary& temporary) {
  if (!temporary.named.empty()) {
    if (!temporary.file.is_open() || !mark_for_deletion(handle_of(temporary.file), true)) {
      ::DeleteFileW(wide(temporary.named).c_str());
    }
    forget_for_cleanup(temporary.named);
    temporary.named.clear();
  }
  temporary.file.close();
}

void remove_stale_temporaries(const std::string& folder, const std::string& name) {
  const std::string prefix = hidden_prefix(name);
  WIN32_FIND_DATAW entry{};
  const HANDLE search =
      ::FindFirstFileExW(wide(in_folder(folder, prefix + "*")).c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::string found = narrow(entry.cFileName);
    if (found.size() != prefix.size() + random_part || !found.starts_with(prefix)) continue;
    // A live run's temporary shares nothing but deletion, so asking for the file alone fails
    // while that run writes it.
    const HANDLE h = ::CreateFileW(wide(in_folder(folder, found)).c_str(), DELETE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    mark_for_deletion(h, true);
    ::CloseHandle(h);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
}

// The C runtime's heap takes no such settings.
void prepare_process_memory() {}

void end_of_program() {
  int expected = running;
  if (!fate.compare_exchange_strong(expected, finished)) {
    // The console handler is ending the process with the interrupted status.
    for (;;) ::Sleep(INFINITE);
  }
}

void prepare_process_signals() {
  static std::once_flag once;
  std::call_once(once, [] { ::SetConsoleCtrlHandler(on_console_event, TRUE); });
}

std::uint64_t available_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return std::numeric_limits<std::uint64_t>::max();
  // Free physical memory, and what the commit limit (memory plus page file) still allows: an
  // allocation beyond the latter fails even with memory free.
  return std::min({status.ullAvailPhys, status.ullAvailPageFile, status.ullAvailVirtual});
}

std::filesystem::path to_path(std::string_view utf8) { return std::filesystem::path(wide(utf8)); }

std::string path_string(const std::filesystem::path& path) { return narrow(path.native()); }

bool reads_as_spelled(const std::string& path) {
  const std::wstring name = wide(path);
  if (name.empty()) return true;
  const DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return true;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return true;
  full.resize(got);
  // The full path is the system's reading; only the last name's end can differ from the spelling.
  return std::filesystem::path(full).filename() == std::filesystem::path(name).filename();
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide_args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide_args == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide_args[i]));
  ::LocalFree(wide_args);
  return arguments;
}

void prepare_console() {
  ::SetConsoleOutputCP(CP_UTF8);
  // The progress bar redraws its line with an escape sequence, which a console reads only with
  // this mode on (Windows 10 and later).
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = ::GetStdHandle(which);
    DWORD mode = 0;
    if (h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode)) {
      ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
}

bool error_is_terminal() {
  // A console that does not read escape sequences would show the bar's as text. (_isatty is no
  // help: it also says yes for NUL.)
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace fseq2ws2::sys
