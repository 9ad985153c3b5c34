#pragma once
// Streams an XML file through expat and hands each element's start to a callback: the one place
// that knows how to open the file, keep entity expansion bounded and word the parser's failures
// in Russian. Both xLights files (the layout and the networks file) are read through it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace fseq2ws2 {

// Attributes as expat gives them: name, value, name, value, ..., null.
class XmlAttributes {
 public:
  explicit XmlAttributes(const char** atts) : atts_(atts) {}
  // Null when the element has no attribute of that exact name.
  const char* find(std::string_view name) const;
  template <typename F>
  void for_each(F&& f) const {
    for (const char** a = atts_; a[0] != nullptr; a += 2) f(std::string_view(a[0]), a[1]);
  }

 private:
  const char** atts_;
};

struct XmlElement {
  std::string_view name;  // an element in a namespace never equals a plain name
  int depth = 0;          // 0 for the root element
  std::uint64_t line = 0;
  std::uint64_t byte = 0;  // where the element's start tag begins
  XmlAttributes attributes;
};

// Called for every element start; may return a reason to stop the whole read with.
using XmlStartHandler = std::function<std::string(const XmlElement&)>;

// Throws Error(reason) when the file cannot be read, the document is not well-formed (the reason
// names line and column) or the handler returned a reason; callers add their own prefix.
void read_xml_file(const std::string& path, const XmlStartHandler& on_start);

// The same for a document already in memory.
void parse_xml_text(std::string_view text, const XmlStartHandler& on_start);

// A value quoted in a failure text is cut short so a megabyte attribute cannot flood the log.
std::string shorten(std::string_view text);

}  // namespace fseq2ws2
