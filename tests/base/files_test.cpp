// Texts of system errors and the UTF-8-safe cut that file names get.
#include "files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "error.h"

namespace fseq2ws2 {
namespace {

TEST(ErrnoText, FileErrorsReadAsShortRussianReasons) {
  const struct {
    int err;
    const char* text;
  } cases[] = {
      {.err = ENOSPC, .text = "на диске нет свободного места"},
      {.err = EFBIG, .text = "файл слишком большой"},
      {.err = EACCES, .text = "нет доступа"},
      {.err = ENOENT, .text = "файл или папка не найдены"},
      {.err = ELOOP,
       .text =
           "слишком много символических ссылок подряд (возможно, ссылка указывает сама на себя)"},
      {.err = 12345, .text = "системная ошибка (код 12345)"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_errno(c.err), c.text) << c.err;
}

TEST(Utf8Prefix, NeverSplitsACharacter) {
  const struct {
    const char* text;
    std::size_t bytes;
    const char* expected;
  } cases[] = {
      {.text = "abc", .bytes = 5, .expected = "abc"},
      {.text = "abcdef", .bytes = 3, .expected = "abc"},
      {.text = "ёжик", .bytes = 4, .expected = "ёж"},
      {.text = "ёжик", .bytes = 3, .expected = "ё"},
      {.text = "ё", .bytes = 1, .expected = ""},
      {.text = "a€", .bytes = 3, .expected = "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.bytes), c.expected) << c.text;
}

}  // namespace
}  // namespace fseq2ws2
