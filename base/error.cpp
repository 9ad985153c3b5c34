/*
 * Gives failures a call stack and a readable cause. An Error records its stack when constructed
 * and formats it only in trace(), while current_trace() captures and formats in one go.
 * describe_errno() is independent of both and returns a phrase without the path, which the caller
 * puts in front of it.
 */
#include "fseq2ws2/base/error.h"

#include <fmt/format.h>

#include <boost/stacktrace.hpp>
#include <cerrno>
#include <sstream>

namespace fseq2ws2 {

namespace {
std::string format_trace(const boost::stacktrace::stacktrace& st) {
  std::ostringstream out;
  out << st;
  return out.str();
}
}  // namespace

// Defined here so that the header needs no Boost include. Copies of an Error share one captured
// stack through the shared_ptr, so copying the exception does not copy the frames.
struct Error::CapturedStack {
  boost::stacktrace::stacktrace stack;
};

// Skipping the constructor's own frame keeps the trace starting at the code that failed.
Error::Error(const std::string& message)
    : std::runtime_error(message),
      stack_(std::make_shared<CapturedStack>(CapturedStack{boost::stacktrace::stacktrace(1, 64)})) {
}

// The pointer is null in an Error that has been moved from; the trace is then an empty string.
std::string Error::trace() const { return stack_ ? format_trace(stack_->stack) : std::string(); }

// The arguments skip this function's own frame and keep at most 64 frames.
std::string current_trace() { return format_trace(boost::stacktrace::stacktrace(1, 64)); }

// Expects a positive errno value. Numbers that call for the same explanation share a return, and
// names that some systems lack sit behind #ifdef.
std::string describe_errno(int err) {
  switch (err) {
    case ENOENT:
      return "файл или папка не найдены";
    case EACCES:
    case EPERM:
      return "нет доступа";
    case EISDIR:
      return "это папка, а не файл";
    case ENOTDIR:
      return "часть пути не является папкой";
    case ENOSPC:
      return "на диске нет свободного места";
#ifdef EDQUOT  // POSIX-only numbers: Windows reports these states with codes of its own
    case EDQUOT:
      return "превышена дисковая квота";
#endif
    case EROFS:
      return "файловая система доступна только для чтения";
    case EFBIG:
      return "файл слишком большой";
    case EIO:
      return "ошибка ввода-вывода";
    case ENAMETOOLONG:
      return "слишком длинное имя файла";
    case EMFILE:
    case ENFILE:
      return "открыто слишком много файлов";
    case ENOMEM:
      return "недостаточно памяти";
    case ELOOP:
      return "слишком много символических ссылок подряд (возможно, ссылка указывает сама на себя)";
    case EEXIST:
      return "файл уже существует";
    case ENOTEMPTY:
      return "папка не пуста";
    case EXDEV:
      return "файл и его временная копия оказались на разных дисках";
    case EBUSY:
    case ETXTBSY:
      return "файл занят другой программой";
    case EPIPE:
      return "получатель данных закрыл канал";
    case ENXIO:
    case ENODEV:
      return "устройство недоступно";
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a label of its own would be a
    // duplicate case and fail to compile there.
    case EAGAIN:
      return "ресурс временно недоступен";
    case EINTR:
      return "операция прервана";
    case EINVAL:
      return "недопустимая операция для этого файла";
    // ENOTSUP likewise equals this number on Linux and is already covered.
    case EOPNOTSUPP:
      return "файловая система не поддерживает эту операцию";
    case EMLINK:
      return "слишком много ссылок на файл";
#ifdef ESTALE
    case ESTALE:
      return "сетевой файл больше не доступен";
#endif
    case ETIMEDOUT:
      return "истекло время ожидания";
    case ENOTCONN:
    // These labels fall through to one return, so leaving out EHOSTDOWN where it is undefined does
    // not affect the others.
    case ECONNRESET:
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
      return "сетевой диск недоступен";
    case EBADF:
      return "файл не открыт";
    case EOVERFLOW:
      return "файл слишком большой для этой системы";
    // An unlisted number stays in the text, so the message can still be traced to its cause.
    default:
      return fmt::format("системная ошибка (код {})", err);
  }
}

}  // namespace fseq2ws2
