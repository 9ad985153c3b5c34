/*
 * Builds one JSON document by appending to a string. Values, keys and opening brackets first pass
 * through before_value(), which places the comma with the help of a stack holding one flag per
 * open container. key() sets a mark that lets the value after it skip that step, so a pair counts
 * as one member. The caller keeps begins and ends matched and gives each key one value.
 */
#include "json_writer.h"

#include <fmt/format.h>

#include <cmath>

namespace fseq2ws2 {

namespace {

// The length of the valid UTF-8 character at the start of `s`, or 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_length(std::string_view s) {
  // Plain char may be signed, and then bytes from 0x80 up would fail the range tests below. `s`
  // must not be empty.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  // 0xc0 and 0xc1 could only begin overlong forms, so the range starts at 0xc2.
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2, cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits: c3 a9 gives 3, then 3 << 6 | 0x29 = 0xe9.
    cp = cp << 6 | (b(i) & 0x3f);
  }
  // Catches what the lead byte lets through: e0 80 80 decodes to 0, and ed a0 80 to the surrogate
  // 0xd800.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10ffff ||
      (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return n;
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const char c = text.front();
    const std::size_t n = utf8_length(text);
    if (n == 0) {
      out += "\xef\xbf\xbd";  // U+FFFD for a byte that starts no character
      // Only one byte is dropped, so a valid character right after a broken sequence survives.
      text.remove_prefix(1);
      continue;
    }
    if (n > 1) {
      out.append(text.substr(0, n));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
    text.remove_prefix(n);
  }
  return out + "\"";
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!open_.empty()) {
    if (open_.back()) text_ += ',';
    open_.back() = true;
  }
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  text_ += '{';
  open_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  // The parent's flag was set when this container opened, so a later sibling gets its comma.
  open_.pop_back();
  text_ += '}';
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  text_ += '[';
  open_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  open_.pop_back();
  text_ += ']';
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  text_ += json_string(name);
  text_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  before_value();
  text_ += json_string(text);
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
  before_value();
  text_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
  before_value();
  text_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  // Tested before before_value(), since null() calls it too and a second call would add a stray
  // comma.
  if (!std::isfinite(number)) return null();
  before_value();
  // The shortest text that reads back as the same number; JSON reads its exponent form too.
  text_ += fmt::format("{}", number);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  before_value();
  text_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  text_ += "null";
  return *this;
}

}  // namespace fseq2ws2
