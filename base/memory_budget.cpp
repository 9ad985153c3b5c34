#include "fseq2ws2/base/memory_budget.h"

#include "fseq2ws2/base/system.h"

namespace fseq2ws2 {

// What each system can tell about its memory differs entirely; the reading is the system layer's.
std::uint64_t available_memory_bytes() { return sys::available_memory(); }

}  // namespace fseq2ws2
