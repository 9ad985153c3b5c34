#pragma once
// Russian texts for the error codes of the two decompression libraries, whose own texts are
// English.
#include <cstddef>
#include <string>

namespace fseq2ws2 {

// The text for a zstd result that ZSTD_isError() reports as an error.
std::string zstd_error_text(std::size_t result);

// The text for a failed inflate(): its return code and the message zlib left in the stream.
std::string zlib_error_text(int code, const char* message);

}  // namespace fseq2ws2
