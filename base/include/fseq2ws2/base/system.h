#pragma once
// What the program asks of the operating system beyond the standard library: opening inputs
// without blocking on pipes or devices, temporary files that a killed process does not leave
// behind, flushing a folder, the memory left, file names in UTF-8, the console and the process
// signals. Every call that differs between systems lives behind this header, with one source
// file per system (system_posix.cpp, system_windows.cpp); the rest of the program never names a
// descriptor, a handle or a signal.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fseq2ws2/base/bytes.h"

namespace fseq2ws2::sys {

// A descriptor on POSIX, a HANDLE on Windows; -1 is none on both.
using NativeHandle = std::intptr_t;

// An open file; closed when it goes out of scope.
class File {
 public:
  File() = default;
  explicit File(NativeHandle handle) : handle_(handle) {}
  ~File();
  File(File&& other) noexcept : handle_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return handle_ >= 0; }
  NativeHandle handle() const { return handle_; }
  NativeHandle release() {
    const NativeHandle h = handle_;
    handle_ = -1;
    return h;
  }
  // Closes now; returns the system error number, 0 on success.
  int close();

 private:
  NativeHandle handle_ = -1;
};

struct OpenedInput {
  File file;
  std::uint64_t size = 0;
  int error = 0;  // the system error number when the file could not be opened
  // When the path names something other than a regular file: what it is, in Russian, to follow
  // "это" ("папка, а не файл", "именованный канал (FIFO), а не обычный файл", ...). Nothing has
  // been opened or read then.
  const char* not_regular = nullptr;
};

// Opens an existing regular file for reading, following symbolic links, and tells its size.
// A FIFO, a device, a folder or a socket is refused before it is opened for reading, so the
// call never blocks and never starts an endless read.
OpenedInput open_input(const std::string& path);

// A whole open file seen read-only in memory, without reading it: only the pages touched cost,
// and they stay the page cache's. Empty when the system cannot map it (then read it instead).
struct Mapping {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
Mapping map_read_only(const File& file, std::uint64_t size);
void unmap(const Mapping& mapping);

// Reads up to `size` bytes; returns how many (0 at the end) or -1 with `error` set.
std::int64_t read_some(const File& file, std::uint8_t* data, std::size_t size, int& error);

// Writes every byte; returns 0 or the system error number.
int write_all(const File& file, ByteView bytes);

// Flushes the file's data to the disk; returns 0 or the system error number.
int sync(const File& file);

// Asks the system to start writing the given bytes of the file to the disk now, without waiting
// for it, so that the final sync finds less left to do. Only a hint: nothing is reported.
void start_writeback(const File& file, std::uint64_t offset, std::uint64_t size);

// The file a path finally names once symbolic links are followed (a link to a file that does
// not exist yet gives the path the link points to). `error` is set on a loop or a failure.
std::string resolve_links(const std::string& path, int& error);

// What a path names, for telling whether writing one path would write over another: a file
// that exists by its identity on its volume (device and inode on POSIX, volume and file ID on
// Windows), so that hard links and links of every kind are one file; and every path by its name,
// made absolute with links followed, in the form the system compares names in (on Windows
// without case and without the dots and spaces that end a name, as Windows reads it).
struct FileIdentity {
  bool exists = false;  // the identity below was read
  std::uint64_t volume = 0;
  std::uint64_t id_high = 0, id_low = 0;
  std::string name;
};
FileIdentity identify(const std::string& path);

// Whether the two are one file: by identity when both exist, by name otherwise.
bool same_file(const FileIdentity& a, const FileIdentity& b);
bool same_file(const std::string& a, const std::string& b);

// The path as the system reads it: on Windows the dots and spaces that end its last name are
// dropped ("show.fseq." opens "show.fseq"); elsewhere the path itself.
std::string as_system_reads(const std::string& path);

// When the system reads the last name of `path` as a device rather than a file (CON, NUL,
// COM1.txt ... on Windows): what it is, in Russian, to follow "это"; nullptr for a file's name.
const char* device_name(const std::string& path);

// Whether `path` is an existing file that is not to be replaced because it is marked read-only
// (no write permission on POSIX, the read-only attribute on Windows).
bool is_read_only(const std::string& path);

// A temporary file in `folder` for a file to be named `name` there. Where the file system
// allows it the file has no name at all until published, so a killed process leaves nothing;
// elsewhere it is a hidden file named after `name`, removed on SIGINT, SIGTERM and SIGHUP. On
// Windows it is always the named kind, marked for deletion by the system while it is written
// (a killed process leaves nothing there either), and removed on Ctrl+C and a closed console.
struct Temporary {
  File file;
  std::string folder;
  std::string named;  // empty while the file has no name
  int error = 0;      // the system error number when it could not be made
};
Temporary create_temporary(const std::string& folder, const std::string& name);
// The named kind only, as on a file system without unnamed files.
Temporary create_named_temporary(const std::string& folder, const std::string& name);
// Whether `folder` takes unnamed temporary files.
bool supports_unnamed_temporaries(const std::string& folder);

// Gives the temporary the permissions (and, where allowed, the owner) of the existing file
// `like`, or those a new file would get when `like` does not exist. On Windows: its attributes
// (hidden, system, archive, not indexed).
void take_permissions(const Temporary& temporary, const std::string& like);

// What a failure of `publish` is to be blamed on: the file, the folder that takes no new name, or
// the flush of the folder once the file is already in place.
enum class Blame { file, folder, folder_flush };

// Puts the (synced, still open) temporary in place of `target`, which is in its folder, then
// flushes the folder so that the new name survives a power cut (on Windows the rename itself is
// written through; a folder cannot be flushed there). Returns 0 or the system error
// number, with `blame` saying what failed.
int publish(Temporary& temporary, const std::string& target, Blame& blame);

// Removes a temporary that is not to be published; never fails.
void discard(Temporary& temporary);

// Removes the hidden temporaries for `name` in `folder` left by runs that were killed, never one
// that a live run is still writing.
void remove_stale_temporaries(const std::string& folder, const std::string& name);

// Once per process: a pipe closed by the reader and a file-size limit become write errors
// instead of killing the process, and SIGINT, SIGTERM and SIGHUP remove the named temporaries
// before the process ends by the same signal with a message on standard error. Signals the
// parent set to be ignored stay ignored. On Windows the same for Ctrl+C, Ctrl+Break and a
// closed console window (there are no broken-pipe or file-size signals there).
void prepare_process_signals();

// Once, at the start of a program that converts: the allocator keeps the large buffers the
// stages take and give back in its heap, for the next stage to reuse, instead of mapping each
// afresh and unmapping it when done. Unmapping memory a process has touched interrupts every
// core its threads run on to drop the old address translations, and the buffers come and go
// while every worker is busy (a worker's colour table as it grows, the merge's lists, the parts
// of indices). Where the allocator offers no such settings this does nothing.
void prepare_process_memory();

// Called once the program has said all it has to say, just before it returns its status: an
// interrupt that comes now no longer reports the run as interrupted. On Windows the console's
// handler runs on a thread of its own, so without this an interrupt landing as the program
// ended could print that it was interrupted and still leave the status of a finished run. If
// the handler got there first, this does not return: the handler ends the process.
void end_of_program();

// The smallest of: the system's available memory, what the control group (or the commit limit
// on Windows) still allows, and the address-space limit less what the process already uses.
// UINT64_MAX when none can be read.
std::uint64_t available_memory();

// The program keeps file names in UTF-8, which is not every system's narrow encoding (Windows
// reads a narrow name in the ANSI code page): every name goes to the standard library's file
// functions through `to_path` and comes back through `path_string`.
std::filesystem::path to_path(std::string_view utf8);
std::string path_string(const std::filesystem::path& path);

// Whether the system reads `path` as it is spelled. Windows drops the spaces and dots that end a
// name, so there "show.fseq " opens "show.fseq" and is not a name of its own.
bool reads_as_spelled(const std::string& path);

// The command line in UTF-8 (Windows hands `main` its arguments in the ANSI code page).
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Once, before the first output: the console shows the program's UTF-8 text and the escape
// sequences of its progress bar. Nothing to do where terminals already speak UTF-8.
void prepare_console();

// Whether standard error is a terminal (a console window), where a progress bar may be drawn.
bool error_is_terminal();

}  // namespace fseq2ws2::sys
