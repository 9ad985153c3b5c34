#pragma once
// How much memory a run may still take, so that a file announcing more frames than the machine
// can hold fails with a message instead of an out-of-memory kill or a swap storm.
#include <cstdint>

namespace fseq2ws2 {

// The smallest of: the system's available memory, what the control group still allows, and the
// address-space limit less what the process already uses. UINT64_MAX when none can be read.
std::uint64_t available_memory_bytes();

}  // namespace fseq2ws2
