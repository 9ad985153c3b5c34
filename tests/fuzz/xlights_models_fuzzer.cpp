// parse_xlights_models on arbitrary bytes as a layout file. A load either fails as a whole with
// the XML prefix, or gives records that keep the model-record promises: positive start and pixel
// count, derived fields saturated rather than wrapped, sorted by start channel.
#include <cstdint>
#include <limits>
#include <string>

#include "error.h"
#include "fuzz_support.h"
#include "xlights_models.h"

namespace {
std::int64_t saturated_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::int64_t>::max() : r;
}
std::int64_t saturated_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::int64_t>::max() : r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fseq2ws2;
  const auto path = fuzz::scratch_dir() / "xlights_rgbeffects.xml";
  fuzz::write_bytes(path, {data, size});
  std::vector<ModelRecord> models;
  try {
    models = parse_xlights_models(path.string());
  } catch (const Error& e) {
    FUZZ_CHECK(std::string(e.what()).starts_with("Ошибка парсинга XML: "));
    return 0;
  }
  for (std::size_t i = 0; i < models.size(); ++i) {
    const ModelRecord& m = models[i];
    FUZZ_CHECK(m.start_channel >= 1);
    FUZZ_CHECK(m.pixel_count >= 1);
    FUZZ_CHECK(m.channel_count == saturated_mul(m.pixel_count, 3));
    FUZZ_CHECK(m.end_channel == saturated_add(m.start_channel, m.channel_count - 1));
    FUZZ_CHECK(m.end_channel >= m.start_channel);
    if (i > 0) FUZZ_CHECK(models[i - 1].start_channel <= m.start_channel);
  }
  return 0;
}
