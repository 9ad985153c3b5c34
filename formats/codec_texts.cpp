/*
 * Turns a failure reported by zstd or zlib into a short Russian phrase, which the block decoder
 * puts inside its own message naming the block. A zstd failure is told apart by its code alone, a
 * zlib failure by its message text first and its return code second. A code that neither function
 * lists still gets a text, with its number in it.
 */
#include "codec_texts.h"

#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

namespace fseq2ws2 {

// zstd packs the error into the size it returns, so the code has to be taken out before the
// switch. A result that is no error gives code 0 and ends in the default text.
std::string zstd_error_text(std::size_t result) {
  switch (ZSTD_getErrorCode(result)) {
    case ZSTD_error_prefix_unknown:
      return "неизвестная сигнатура кадра";
    case ZSTD_error_version_unsupported:
      return "версия формата не поддерживается";
    case ZSTD_error_frameParameter_unsupported:
      return "параметры кадра не поддерживаются";
    case ZSTD_error_frameParameter_windowTooLarge:
      return "окно сжатия слишком велико";
    case ZSTD_error_corruption_detected:
    case ZSTD_error_literals_headerWrong:
      return "данные повреждены";
    case ZSTD_error_checksum_wrong:
      return "контрольная сумма не совпадает";
    case ZSTD_error_dictionary_corrupted:
    case ZSTD_error_dictionary_wrong:
      return "нужен словарь, которого нет";
    case ZSTD_error_tableLog_tooLarge:
    case ZSTD_error_maxSymbolValue_tooLarge:
    case ZSTD_error_maxSymbolValue_tooSmall:
      return "таблицы сжатия повреждены";
    case ZSTD_error_memory_allocation:
    case ZSTD_error_workSpace_tooSmall:
      return "недостаточно памяти";
    case ZSTD_error_dstSize_tooSmall:
      return "распакованные данные больше ожидаемого";
    case ZSTD_error_srcSize_wrong:
      return "сжатые данные обрезаны или имеют неверную длину";
    case ZSTD_error_noForwardProgress_inputEmpty:
      return "сжатые данные обрываются";
    default:
      return fmt::format("ошибка распаковки (код {})", static_cast<int>(ZSTD_getErrorCode(result)));
  }
}

// The message goes first because Z_DATA_ERROR covers many faults: with "incorrect data check" it
// gives the checksum text, with a null message only the general text for damaged data.
std::string zlib_error_text(int code, const char* message) {
  // zlib's own messages for broken data, as inflate() leaves them in the stream.
  static constexpr struct {
    // Compared byte for byte, so it must keep zlib's exact wording; a message that differs falls
    // through to the return code.
    const char* english;
    const char* russian;
  } messages[] = {
      {"incorrect header check", "неверный заголовок потока"},
      {"unknown compression method", "неизвестный метод сжатия"},
      {"invalid window size", "неверный размер окна"},
      {"unknown header flags set", "неизвестные флаги заголовка"},
      {"header crc mismatch", "контрольная сумма заголовка не совпадает"},
      {"invalid block type", "неверный тип блока"},
      {"invalid stored block lengths", "неверная длина несжатого блока"},
      {"too many length or distance symbols", "слишком много символов длины или расстояния"},
      {"invalid code lengths set", "неверный набор длин кодов"},
      {"invalid bit length repeat", "неверный повтор длины кода"},
      {"invalid literal/lengths set", "неверный набор литералов и длин"},
      {"invalid distances set", "неверный набор расстояний"},
      {"invalid literal/length code", "неверный код литерала или длины"},
      {"invalid distance code", "неверный код расстояния"},
      {"invalid distance too far back", "ссылка на данные до начала потока"},
      {"incorrect data check", "контрольная сумма данных не совпадает"},
      {"incorrect length check", "длина данных не совпадает"},
  };
  // zlib may leave no message, and strcmp must not be given null.
  if (message != nullptr) {
    for (const auto& m : messages) {
      if (std::strcmp(message, m.english) == 0) return m.russian;
    }
  }
  switch (code) {
    case Z_DATA_ERROR:
      return "данные повреждены";
    case Z_MEM_ERROR:
      return "недостаточно памяти";
    case Z_BUF_ERROR:
      return "сжатые данные обрываются";
    // A positive code, yet take_zlib treats it as a failure, since it supplies no dictionary.
    case Z_NEED_DICT:
      return "нужен словарь, которого нет";
    case Z_STREAM_ERROR:
      return "внутренняя ошибка распаковки";
    default:
      return fmt::format("ошибка распаковки (код {})", code);
  }
}

}  // namespace fseq2ws2
