#include "xlights_models.h"

// The billion-laughs limits are declared only when the library was built with DTD support,
// which the Debian package is; say so before the header decides.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "error.h"
#include "whole_number.h"

namespace fseq2ws2 {

namespace {

constexpr char kLoadFailure[] = "Ошибка парсинга XML: {}";
constexpr char kDefaultName[] = "Unnamed";
constexpr char kDefaultStartChannel[] = "1";
constexpr char kDefaultPixelCount[] = "0";

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Layout files of a few megabytes are common; 64 KiB reads keep memory flat and the parser busy.
constexpr int kChunkSize = 1 << 16;

// Layout files never use entities, yet a well-formed document may declare some. Up to 1 MiB of
// expansion is let through freely; past that, expansion may at most double what was read, so an
// entity bomb fails at once instead of filling memory (expat's own default allows 100 times).
constexpr float kMaxAmplification = 2.0f;
constexpr unsigned long long kAmplificationThreshold = 1ull << 20;

// Element names in a namespace arrive as "uri<sep>local"; no plain name contains this byte,
// so such an element never compares equal to "model".
constexpr XML_Char kNamespaceSeparator = '\x01';

[[noreturn]] void fail(std::string_view reason) { throw Error(fmt::format(kLoadFailure, reason)); }

// A value quoted in a failure text is cut short so a megabyte attribute cannot flood the log.
std::string shorten(std::string_view text) {
  constexpr std::size_t kShown = 64;
  if (text.size() <= kShown) return std::string(text);
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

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
      return fmt::format("не удалось прочитать файл «{}» ({})", path, std::strerror(error_number));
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
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct LoadState {
  XML_Parser parser = nullptr;
  int depth = 0;
  std::vector<ModelRecord> records;
  std::optional<std::string> failure;  // a reason found by our handlers, not by the parser
};

const XML_Char* find_attribute(const XML_Char** atts, std::string_view wanted) {
  for (; atts[0] != nullptr; atts += 2) {
    if (wanted == atts[0]) return atts[1];
  }
  return nullptr;
}

std::optional<std::int64_t> read_number(LoadState& state, const XML_Char** atts,
                                        std::string_view attribute, const char* fallback,
                                        std::string_view model_name) {
  const XML_Char* given = find_attribute(atts, attribute);
  const std::string_view text = given != nullptr ? given : fallback;
  if (auto value = try_parse_whole_number(text)) return value;
  state.failure = fmt::format(
      "значение «{}» атрибута {} (модель «{}», строка {}) не является целым числом", shorten(text),
      attribute, shorten(model_name), XML_GetCurrentLineNumber(state.parser));
  XML_StopParser(state.parser, XML_FALSE);
  return std::nullopt;
}

void XMLCALL on_start(void* user, const XML_Char* element, const XML_Char** atts) {
  auto& state = *static_cast<LoadState*>(user);
  const bool is_root = state.depth == 0;
  ++state.depth;
  if (is_root || std::strcmp(element, "model") != 0) return;

  const XML_Char* given_name = find_attribute(atts, "name");
  std::string name = given_name != nullptr ? given_name : kDefaultName;
  // Both numbers are read before the skip test: a bad value fails the load even in a model
  // that would be skipped.
  const auto start_channel = read_number(state, atts, "StartChannel", kDefaultStartChannel, name);
  if (!start_channel) return;
  const auto pixel_count = read_number(state, atts, "parm2", kDefaultPixelCount, name);
  if (!pixel_count) return;
  if (*pixel_count <= 0 || *start_channel <= 0) return;
  state.records.push_back(make_model_record(std::move(name), *start_channel, *pixel_count));
}

void XMLCALL on_end(void* user, const XML_Char*) { --static_cast<LoadState*>(user)->depth; }

[[noreturn]] void fail_from_parser(const LoadState& state) {
  if (state.failure) fail(*state.failure);
  const XML_Error code = XML_GetErrorCode(state.parser);
  const char* reason = parser_reason(code);
  // Expat counts columns from 0; text editors count from 1.
  fail(fmt::format("{} (строка {}, столбец {})",
                   reason != nullptr ? std::string(reason)
                                     : fmt::format("ошибка разбора ({})", XML_ErrorString(code)),
                   XML_GetCurrentLineNumber(state.parser),
                   XML_GetCurrentColumnNumber(state.parser) + 1));
}

}  // namespace

ModelRecord make_model_record(std::string name, std::int64_t start_channel,
                              std::int64_t pixel_count) {
  ModelRecord r;
  r.name = std::move(name);
  r.start_channel = start_channel;
  r.pixel_count = pixel_count;
  r.channel_count = pixel_count > kMax / 3 ? kMax : pixel_count * 3;
  r.end_channel =
      r.channel_count - 1 > kMax - start_channel ? kMax : start_channel + (r.channel_count - 1);
  return r;
}

std::vector<ModelRecord> parse_xlights_models(const std::string& xml_path) {
  std::error_code ec;
  // fopen accepts a folder on Linux and only the first read fails; say what it is up front.
  if (std::filesystem::is_directory(xml_path, ec)) fail(file_failure(xml_path, EISDIR));
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(xml_path.c_str(), "rb"));
  if (!file) fail(file_failure(xml_path, errno));

  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(
      XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!parser) fail(parser_reason(XML_ERROR_NO_MEMORY));
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), kMaxAmplification);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), kAmplificationThreshold);

  LoadState state;
  state.parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), on_start, on_end);

  for (;;) {
    void* buffer = XML_GetBuffer(parser.get(), kChunkSize);
    if (buffer == nullptr) fail_from_parser(state);
    const std::size_t got = std::fread(buffer, 1, kChunkSize, file.get());
    if (std::ferror(file.get())) fail(file_failure(xml_path, errno));
    const bool last = std::feof(file.get()) != 0;
    if (XML_ParseBuffer(parser.get(), static_cast<int>(got), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_ERROR) {
      fail_from_parser(state);
    }
    if (last) break;
  }

  std::stable_sort(
      state.records.begin(), state.records.end(),
      [](const ModelRecord& a, const ModelRecord& b) { return a.start_channel < b.start_channel; });
  return std::move(state.records);
}

}  // namespace fseq2ws2
