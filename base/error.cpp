#include "error.h"

#include <fmt/format.h>

#include <boost/stacktrace.hpp>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace fseq2ws2 {

namespace {
std::string format_trace(const boost::stacktrace::stacktrace& st) {
  std::ostringstream out;
  out << st;
  return out.str();
}
}  // namespace

struct Error::CapturedStack {
  boost::stacktrace::stacktrace stack;
};

// Skipping the constructor's own frame keeps the trace starting at the code that failed.
Error::Error(const std::string& message)
    : std::runtime_error(message),
      stack_(std::make_shared<CapturedStack>(CapturedStack{boost::stacktrace::stacktrace(1, 64)})) {
}

std::string Error::trace() const { return stack_ ? format_trace(stack_->stack) : std::string(); }

std::string current_trace() { return format_trace(boost::stacktrace::stacktrace(1, 64)); }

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
    case EDQUOT:
      return "превышена дисковая квота";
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
    default:
      return fmt::format("{} (код {})", std::strerror(err), err);
  }
}

}  // namespace fseq2ws2
