#pragma once
// What every fuzz target shares: a scratch folder of its own, file helpers and the check that
// turns a broken promise into a finding.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fseq2ws2/base/bytes.h"

namespace fseq2ws2::fuzz {

// Prints the broken condition and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void violated(const char* condition, const char* file, int line);

#define FUZZ_CHECK(condition)                                                     \
  do {                                                                            \
    if (!(condition)) ::fseq2ws2::fuzz::violated(#condition, __FILE__, __LINE__); \
  } while (0)

// A folder of this process's own, on a memory file system when there is one: the WS2 writer
// syncs every file it writes, and on a disk that sync would cost more than the rest of an
// execution. Created on first use and removed when the process exits normally.
const std::filesystem::path& scratch_dir();

// Empties the scratch folder (and gives write permission back to anything inside it).
void clear_scratch();

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// True when the folder holds a file that the atomic writer left behind.
bool has_temporary_file(const std::filesystem::path& dir);

}  // namespace fseq2ws2::fuzz
