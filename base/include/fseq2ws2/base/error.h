#pragma once
// The one failure type of the program: a Russian message text plus the call stack captured where
// the failure was raised, so the run's failure path can print where it came from.
#include <memory>
#include <stdexcept>
#include <string>

namespace fseq2ws2 {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message);
  // The call stack at the point of construction, one frame a line. Only the addresses are taken
  // when the failure is raised; naming the functions waits until someone asks.
  std::string trace() const;

 private:
  struct CapturedStack;
  std::shared_ptr<const CapturedStack> stack_;
};

// Formats the call stack of the caller, one frame a line; used where a failure that is not an
// Error (an allocation failure, say) reaches the run's outer edge.
std::string current_trace();

// A short Russian description of a system error number, for messages about files.
std::string describe_errno(int err);

}  // namespace fseq2ws2
