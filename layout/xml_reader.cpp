#include "xml_reader.h"

// The billion-laughs limits are declared only when the library was built with DTD support,
// which the Debian package is; say so before the header decides.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/files.h"
#include "fseq2ws2/base/system.h"

namespace fseq2ws2 {

namespace {

// Layout files of a few megabytes are common; 64 KiB reads keep memory flat and the parser busy.
constexpr int kChunkSize = 1 << 16;

// xLights files never use entities, yet a well-formed document may declare some. Up to 1 MiB of
// expansion is let through freely; past that, expansion may at most double what was read, so an
// entity bomb fails at once instead of filling memory (expat's own default allows 100 times).
constexpr float kMaxAmplification = 2.0f;
constexpr unsigned long long kAmplificationThreshold = 1ull << 20;

// Element names in a namespace arrive as "uri<sep>local"; no plain name contains this byte,
// so such an element never compares equal to a plain name.
constexpr XML_Char kNamespaceSeparator = '\x01';

std::string file_failure(const std::string& path, int error_number) {
  switch (error_number) {
    case ENOENT:
      return fmt::format("файл «{}» не найден", path);
    case EACCES:
    case EPERM:
      return fmt::format("нет доступа к файлу «{}»", path);
    case EISDIR:
      return fmt::format("«{}» — это папка, а не файл", path);
    default:
      return fmt::format("не удалось прочитать файл «{}» ({})", path, describe_errno(error_number));
  }
}

const char* parser_reason(XML_Error code) {
  switch (code) {
    case XML_ERROR_NO_MEMORY:
      return "недостаточно памяти";
    case XML_ERROR_SYNTAX:
      return "синтаксическая ошибка";
    case XML_ERROR_NO_ELEMENTS:
      return "документ не содержит ни одного элемента";
    case XML_ERROR_INVALID_TOKEN:
      return "недопустимый символ или конструкция";
    case XML_ERROR_UNCLOSED_TOKEN:
      return "документ обрывается внутри тега";
    case XML_ERROR_PARTIAL_CHAR:
      return "документ обрывается посреди символа";
    case XML_ERROR_TAG_MISMATCH:
      return "закрывающий тег не совпадает с открывающим";
    case XML_ERROR_DUPLICATE_ATTRIBUTE:
      return "атрибут повторяется";
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
      return "лишние данные после корневого элемента";
    case XML_ERROR_PARAM_ENTITY_REF:
      return "недопустимая ссылка на параметрическую сущность";
    case XML_ERROR_UNDEFINED_ENTITY:
      return "ссылка на необъявленную сущность";
    case XML_ERROR_RECURSIVE_ENTITY_REF:
      return "рекурсивная ссылка на сущность";
    case XML_ERROR_ASYNC_ENTITY:
      return "сущность нарушает вложенность элементов";
    case XML_ERROR_BAD_CHAR_REF:
      return "ссылка на недопустимый символ";
    case XML_ERROR_BINARY_ENTITY_REF:
      return "ссылка на двоичную сущность";
    case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
      return "ссылка на внешнюю сущность в атрибуте";
    case XML_ERROR_MISPLACED_XML_PI:
      return "объявление XML не в начале документа";
    case XML_ERROR_UNKNOWN_ENCODING:
      return "неизвестная кодировка";
    case XML_ERROR_INCORRECT_ENCODING:
      return "содержимое не соответствует объявленной кодировке";
    case XML_ERROR_UNCLOSED_CDATA_SECTION:
      return "незакрытая секция CDATA";
    case XML_ERROR_UNBOUND_PREFIX:
      return "префикс пространства имён не объявлен";
    case XML_ERROR_UNDECLARING_PREFIX:
      return "нельзя отменить объявление префикса";
    case XML_ERROR_XML_DECL:
      return "ошибка в объявлении XML";
    case XML_ERROR_PUBLICID:
      return "недопустимые символы в публичном идентификаторе";
    case XML_ERROR_RESERVED_PREFIX_XML:
    case XML_ERROR_RESERVED_PREFIX_XMLNS:
    case XML_ERROR_RESERVED_NAMESPACE_URI:
      return "неверное использование зарезервированного префикса";
    case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
      return "раскрытие сущностей превышает допустимый объём (похоже на «бомбу сущностей»)";
    default:
      return nullptr;
  }
}

struct ParserDeleter {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

struct ReadState {
  XML_Parser parser = nullptr;
  const XmlStartHandler* on_start = nullptr;
  int depth = 0;
  std::optional<std::string> failure;  // a reason found by the handler, not by the parser
};

void XMLCALL on_start(void* user, const XML_Char* element, const XML_Char** atts) {
  auto& state = *static_cast<ReadState*>(user);
  const XmlElement e{element, state.depth, XML_GetCurrentLineNumber(state.parser),
                     static_cast<std::uint64_t>(XML_GetCurrentByteIndex(state.parser)),
                     XmlAttributes(atts)};
  ++state.depth;
  std::string reason = (*state.on_start)(e);
  if (!reason.empty()) {
    state.failure = std::move(reason);
    XML_StopParser(state.parser, XML_FALSE);
  }
}

void XMLCALL on_end(void* user, const XML_Char*) { --static_cast<ReadState*>(user)->depth; }

[[noreturn]] void fail_from_parser(const ReadState& state) {
  if (state.failure) throw Error(*state.failure);
  const XML_Error code = XML_GetErrorCode(state.parser);
  const char* reason = parser_reason(code);
  // Expat counts columns from 0; text editors count from 1.
  throw Error(fmt::format(
      "{} (строка {}, столбец {})",
      reason != nullptr ? std::string(reason)
                        : fmt::format("ошибка разбора ({})", XML_ErrorString(code)),
      XML_GetCurrentLineNumber(state.parser), XML_GetCurrentColumnNumber(state.parser) + 1));
}

}  // namespace

const char* XmlAttributes::find(std::string_view name) const {
  for (const char** a = atts_; a[0] != nullptr; a += 2) {
    if (name == a[0]) return a[1];
  }
  return nullptr;
}

std::string shorten(std::string_view text) {
  constexpr std::size_t kShown = 64;
  if (text.size() <= kShown) return std::string(text);
  return std::string(utf8_prefix(text, kShown)) + "…";
}

namespace {

using ParserPtr = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

ParserPtr make_parser(ReadState& state, const XmlStartHandler& handler) {
  ParserPtr parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!parser) throw Error(parser_reason(XML_ERROR_NO_MEMORY));
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), kMaxAmplification);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), kAmplificationThreshold);
  state.parser = parser.get();
  state.on_start = &handler;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  return parser;
}

}  // namespace

void parse_xml_text(std::string_view text, const XmlStartHandler& handler) {
  ReadState state;
  const ParserPtr parser = make_parser(state, handler);
  // Expat takes an int length; a layout larger than that arrives in pieces.
  constexpr std::size_t kPiece = 1 << 30;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kPiece, text.size() - at);
    const bool last = at + n == text.size();
    if (XML_Parse(parser.get(), text.data() + at, static_cast<int>(n),
                  last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
      fail_from_parser(state);
    }
    at += n;
  } while (at < text.size());
}

void read_xml_file(const std::string& path, const XmlStartHandler& handler) {
  sys::OpenedInput in = sys::open_input(path);
  if (in.not_regular != nullptr) {
    throw Error(fmt::format("«{}» — это {}", path, in.not_regular));
  }
  if (!in.file.is_open()) throw Error(file_failure(path, in.error));

  ReadState state;
  const ParserPtr parser = make_parser(state, handler);

  // No more than the size the file had when opened, so that a file someone keeps appending to
  // still ends.
  std::uint64_t left = in.size;
  for (;;) {
    void* buffer = XML_GetBuffer(parser.get(), kChunkSize);
    if (buffer == nullptr) fail_from_parser(state);
    int err = 0;
    const std::int64_t got =
        left == 0 ? 0
                  : sys::read_some(
                        in.file, static_cast<std::uint8_t*>(buffer),
                        static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkSize)), err);
    if (got < 0) throw Error(file_failure(path, err));
    left -= static_cast<std::uint64_t>(got);
    const bool last = got == 0;
    if (XML_ParseBuffer(parser.get(), static_cast<int>(got), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_ERROR) {
      fail_from_parser(state);
    }
    if (last) break;
  }
}

}  // namespace fseq2ws2
