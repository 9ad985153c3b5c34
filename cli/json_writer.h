#pragma once
// A small writer of one JSON document, for the console tool's machine-readable output: objects,
// arrays, strings escaped as JSON wants (any byte that is no valid UTF-8 becomes U+FFFD, so the
// document stays valid whatever a file name holds), whole numbers and finite reals.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fseq2ws2 {

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The name of the next member; only inside an object.
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(std::int64_t number);
  JsonWriter& value(std::uint64_t number);
  JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(std::uint32_t number) { return value(static_cast<std::uint64_t>(number)); }
  // null for a value that is not finite.
  JsonWriter& value(double number);
  JsonWriter& value(bool flag);
  JsonWriter& null();

  // The document so far, with a line break at its end once it is complete.
  std::string text() const { return open_.empty() ? text_ + "\n" : text_; }

 private:
  void before_value();
  std::string text_;
  // One entry per open object or array: whether it has a member yet.
  std::vector<bool> open_;
  bool after_key_ = false;
};

// `text` as a JSON string, quotes included.
std::string json_string(std::string_view text);

}  // namespace fseq2ws2
