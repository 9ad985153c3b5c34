#include "fseq2ws2/base/files.h"

#include <fmt/format.h>

#include <filesystem>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/memory_budget.h"
#include "fseq2ws2/base/system.h"
#include "fseq2ws2/base/whole_number.h"

namespace fseq2ws2 {

Bytes read_whole_file(const std::string& path) {
  sys::OpenedInput in = sys::open_input(path);
  if (in.not_regular != nullptr) {
    throw Error(fmt::format("Не удалось прочитать файл «{}»: это {}", path, in.not_regular));
  }
  if (!in.file.is_open()) {
    throw Error(fmt::format("Не удалось открыть файл «{}»: {}", path, describe_errno(in.error)));
  }
  // A file beyond the memory the process may still take would be read into swap or end in an
  // out-of-memory kill (a control group's limit is not seen by the allocator); refuse it first.
  if (const std::uint64_t available = available_memory_bytes(); in.size > available) {
    throw Error(fmt::format(
        "Недостаточно памяти, чтобы прочитать файл «{}»: он занимает около {} МБ, а доступно около "
        "{} МБ",
        path, (in.size + (1u << 20) - 1) >> 20, available >> 20));
  }
  // Never more than the size the file had when opened: a file that some program keeps
  // appending to would otherwise be read without end.
  Bytes data(static_cast<std::size_t>(in.size));
  std::size_t got = 0;
  while (got < data.size()) {
    int err = 0;
    const std::int64_t n = sys::read_some(in.file, data.data() + got, data.size() - got, err);
    if (n < 0) {
      throw Error(fmt::format("Не удалось прочитать файл «{}»: {}", path, describe_errno(err)));
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  return data;
}

std::string typed_path(std::string_view text) {
  std::error_code ec;
  const std::string as_typed(text);
  if (!as_typed.empty() && sys::reads_as_spelled(as_typed) &&
      std::filesystem::symlink_status(sys::to_path(as_typed), ec).type() !=
          std::filesystem::file_type::not_found) {
    return as_typed;
  }
  return std::string(trim(text));
}

std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

namespace sys {

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists && b.exists) {
    return a.volume == b.volume && a.id_high == b.id_high && a.id_low == b.id_low;
  }
  return !a.name.empty() && a.name == b.name;
}

bool same_file(const std::string& a, const std::string& b) {
  return same_file(identify(a), identify(b));
}

}  // namespace sys

}  // namespace fseq2ws2
