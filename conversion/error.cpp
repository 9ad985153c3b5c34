#include "error.h"

#include <boost/stacktrace.hpp>
#include <sstream>

namespace fseq2ws2 {

namespace {
std::string format_trace(const boost::stacktrace::stacktrace& st) {
  std::ostringstream out;
  out << st;
  return out.str();
}
}  // namespace

// Skipping the constructor's own frame keeps the trace starting at the code that failed.
Error::Error(const std::string& message)
    : std::runtime_error(message), trace_(format_trace(boost::stacktrace::stacktrace(1, 64))) {}

std::string current_trace() { return format_trace(boost::stacktrace::stacktrace(1, 64)); }

}  // namespace fseq2ws2
