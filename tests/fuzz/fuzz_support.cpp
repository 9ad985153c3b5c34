/*
 * Gives the fuzz targets a private folder to work in, plain file helpers and the abort behind
 * FUZZ_CHECK. The first request for the folder creates it, and later ones return the same path, so
 * files written in one execution stay until the folder is emptied. Failing to create the folder or
 * to write a file aborts the process, while listing and clean-up mostly pass over errors.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fseq2ws2::fuzz {

namespace {
// FSEQ2WS2_FUZZ_SCRATCH names the folder to make it in: scripts/fuzz points all processes of one
// campaign there, so that it can remove what a crashed process left behind.
std::filesystem::path make_scratch() {
  std::error_code ec;
  std::filesystem::path base = "/dev/shm";
  // A variable set to an empty string counts as unset. A chosen folder is not tested here: if it
  // cannot be used, mkdtemp fails below.
  if (const char* chosen = std::getenv("FSEQ2WS2_FUZZ_SCRATCH"); chosen && *chosen) {
    base = chosen;
  } else if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0) {
    base = std::filesystem::temp_directory_path();
  }
  // mkdtemp overwrites the six X in place, so afterwards this string is the folder's real name.
  std::string pattern = (base / "fseq2ws2-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

void remove_scratch() {
  std::error_code ec;
  std::filesystem::remove_all(scratch_dir(), ec);
}
}  // namespace

void violated(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "\nFUZZ_CHECK failed: %s\n  at %s:%d\n", condition, file, line);
  std::abort();
}

const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    auto d = make_scratch();
    std::atexit(remove_scratch);
    return d;
  }();
  return dir;
}

void clear_scratch() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_dir(), ec)) {
    // Deleting a folder's contents needs write permission on that folder, so a read-only entry
    // gets it back first.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(entry.path(), ec);
  }
}

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, the same as one with no bytes.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool has_temporary_file(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    // Matches anywhere in the name, without entering subfolders; a folder that cannot be opened
    // gives false.
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

}  // namespace fseq2ws2::fuzz
