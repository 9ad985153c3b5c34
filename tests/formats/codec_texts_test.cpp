// The decompression libraries' error codes, told in Russian.
#include "codec_texts.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <vector>

namespace fseq2ws2 {
namespace {

// Finds two ASCII letters in a row; a single letter passes. The bytes of Cyrillic letters in UTF-8
// fall outside both ranges and reset the run.
bool has_latin_word(const std::string& text) {
  int run = 0;
  for (const char c : text) {
    run = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? run + 1 : 0;
    if (run >= 2) return true;
  }
  return false;
}

TEST(CodecTexts, ZstdFailuresReadInRussian) {
  const std::string plain(4096, 'a');
  std::vector<char> packed(ZSTD_compressBound(plain.size()));
  // The buffer starts at the worst-case size and is then cut to the bytes really written, so that
  // the decoder is given the frame without trailing bytes.
  packed.resize(ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), 3));
  std::vector<char> out(plain.size());
  // Too little room for what the frame holds.
  EXPECT_EQ(zstd_error_text(ZSTD_decompress(out.data(), 10, packed.data(), packed.size())),
            "распакованные данные больше ожидаемого");
  // Bytes that are not a zstd frame at all.
  const std::string junk = "not a zstd frame at all";
  EXPECT_EQ(zstd_error_text(ZSTD_decompress(out.data(), out.size(), junk.data(), junk.size())),
            "неизвестная сигнатура кадра");
  // zstd returns an error as its negated code in a size_t, which the cast reproduces. The range
  // includes numbers that zstd gives no meaning, so the fallback text is checked too.
  for (int code = 1; code < 120; ++code) {
    const std::string text = zstd_error_text(static_cast<std::size_t>(-code));
    EXPECT_FALSE(has_latin_word(text)) << code << ": " << text;
  }
}

TEST(CodecTexts, ZlibFailuresReadInRussian) {
  const std::string junk = "not a zlib stream";
  // Zeroed fields make zlib use its own allocator.
  z_stream zs{};
  ASSERT_EQ(inflateInit(&zs), Z_OK);
  std::vector<Bytef> out(64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(junk.data()));
  zs.avail_in = static_cast<uInt>(junk.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // The first two bytes, "no", read as 28271, which is not a multiple of 31 as a zlib header must
  // be.
  const int rc = inflate(&zs, Z_NO_FLUSH);
  EXPECT_EQ(zlib_error_text(rc, zs.msg), "неверный заголовок потока");
  inflateEnd(&zs);
  for (int code = -6; code <= 2; ++code) {
    // Each code is tried without a message and with an unfamiliar one, whose English must not leak
    // into the text.
    for (const char* message : {static_cast<const char*>(nullptr), "some new message"}) {
      const std::string text = zlib_error_text(code, message);
      EXPECT_FALSE(has_latin_word(text)) << code << ": " << text;
    }
  }
}

}  // namespace
}  // namespace fseq2ws2
