// decode_fseq on arbitrary bytes. A file that is not compressed passes unchanged; a compressed
// one either fails with an Error or gives the header bytes unchanged followed by no more frame
// data than the header announces. Blocks are decoded on several threads, so the same input is
// decoded twice and must give the same bytes or the same message both times.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "error.h"
#include "fseq_decompress.h"
#include "fuzz_support.h"

namespace {
struct Outcome {
  bool ok = false;
  fseq2ws2::Bytes bytes;
  std::string message;
  bool operator==(const Outcome&) const = default;
};

Outcome decode(const std::uint8_t* data, std::size_t size) {
  Outcome o;
  try {
    o.bytes = fseq2ws2::decode_fseq(fseq2ws2::Bytes(data, data + size));
    o.ok = true;
  } catch (const fseq2ws2::Error& e) {
    o.message = e.what();
    FUZZ_CHECK(!o.message.empty());
  }
  return o;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fseq2ws2;
  const ByteView input(data, size);
  const Outcome first = decode(data, size);
  if (!is_compressed_fseq(input)) {
    FUZZ_CHECK(first.ok);
    FUZZ_CHECK(first.bytes.size() == size &&
               std::equal(first.bytes.begin(), first.bytes.end(), data));
    return 0;
  }
  FUZZ_CHECK(decode(data, size) == first);
  if (!first.ok) return 0;
  const FseqHeader h = read_fseq_header(input);
  const std::size_t kept = std::min<std::size_t>(h.data_offset, size);
  FUZZ_CHECK(first.bytes.size() >= kept);
  FUZZ_CHECK(std::memcmp(first.bytes.data(), data, kept) == 0);
  const unsigned __int128 announced =
      static_cast<unsigned __int128>(h.frame_count_file) * h.channel_count + h.data_offset;
  FUZZ_CHECK(first.bytes.size() <= announced || first.bytes.size() == kept);
  return 0;
}
