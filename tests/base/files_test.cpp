// Texts of system errors, the UTF-8-safe cut that file names get, and input files mapped or read.
#include "fseq2ws2/base/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/mapped_file.h"
#include "fseq_builder.h"

namespace fseq2ws2 {
namespace {

// 12345 is no known error, so its case covers the fallback, which has to carry the number because
// there is no better reason to show.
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

// The limit counts bytes, not characters. In "ёжик" each letter takes two bytes, so a limit of 3
// would cut "ж" in half and the result stops after "ё". "€" takes three bytes, so "a€" needs 4 and
// a limit of 3 leaves "a".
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

TEST(MappedFile, GivesTheFileBytesMappedWhereItCanAndReadOtherwise) {
  testing::TempDir dir;
  const testing::Bytes content = testing::pattern_frames(1000, 9);
  testing::write_file(dir.file("show.fseq"), content);
  testing::write_file(dir.file("empty.fseq"), testing::Bytes{});
  const MappedFile show(dir.file("show.fseq"));
  EXPECT_TRUE(show.mapped());
  // The form of std::equal with both ends also compares the lengths, so a mapping that is too
  // short or too long fails here.
  EXPECT_TRUE(std::equal(content.begin(), content.end(), show.bytes().begin(), show.bytes().end()));
  // A mapping of length zero is refused by mmap, so an empty file has to come out as unmapped with
  // no bytes rather than as an error.
  const MappedFile empty(dir.file("empty.fseq"));
  EXPECT_FALSE(empty.mapped());
  EXPECT_EQ(empty.bytes().size(), 0u);
}

TEST(MappedFile, RefusesWhatCannotBeReadInTheWordsOfTheReader) {
  testing::TempDir dir;
  for (const std::string& path : {dir.file("missing.fseq"), dir.path().string()}) {
    // The expected words come from read_whole_file itself, so the two ways of opening an input
    // cannot drift apart in what they tell the user.
    std::string expected;
    try {
      read_whole_file(path);
    } catch (const Error& e) {
      expected = e.what();
    }
    // Without this check, a path that the reader accepts would leave nothing to compare the
    // mapping's message with.
    ASSERT_FALSE(expected.empty()) << path;
    EXPECT_THAT([&] { MappedFile f(path); }, ::testing::ThrowsMessage<Error>(expected)) << path;
  }
}

}  // namespace
}  // namespace fseq2ws2
