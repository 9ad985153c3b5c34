#include "files.h"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>

#include "error.h"
#include "memory_budget.h"

namespace fseq2ws2 {

Bytes read_whole_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw Error(fmt::format("Не удалось прочитать файл «{}»: это папка, а не файл", path));
  }
  UniqueFile file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw Error(fmt::format("Не удалось открыть файл «{}»: {}", path, describe_errno(errno)));
  }
  // Read straight into a buffer sized from the file system; a file that grows meanwhile is read
  // on to its end.
  Bytes data;
  const auto size = std::filesystem::file_size(path, ec);
  // A file beyond the memory the process may still take would be read into swap or end in an
  // out-of-memory kill (a control group's limit is not seen by the allocator); refuse it first.
  if (const std::uint64_t available = available_memory_bytes(); !ec && size > available) {
    throw Error(fmt::format(
        "Недостаточно памяти, чтобы прочитать файл «{}»: он занимает около {} МБ, а доступно около "
        "{} МБ",
        path, (size + (1u << 20) - 1) >> 20, available >> 20));
  }
  data.resize(ec ? 0 : static_cast<std::size_t>(size));
  std::size_t got = std::fread(data.data(), 1, data.size(), file.get());
  data.resize(got);
  std::uint8_t chunk[1 << 16];
  while (!std::ferror(file.get()) && !std::feof(file.get())) {
    const std::size_t more = std::fread(chunk, 1, sizeof chunk, file.get());
    data.insert(data.end(), chunk, chunk + more);
  }
  if (std::ferror(file.get())) {
    throw Error(fmt::format("Не удалось прочитать файл «{}»: {}", path, describe_errno(errno)));
  }
  return data;
}

std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace fseq2ws2
