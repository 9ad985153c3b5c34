// The whole conversion run on arbitrary FSEQ bytes (plain and compressed) with arbitrary
// settings and an arbitrary layout file. Beyond "no crash, no sanitizer report", every run must
// keep the promises a user relies on: it ends with exactly one closing box and the progress bar
// at 0, a failure is logged with the text its box shows, no temporary file stays behind, every
// WS2 file on disk is complete, a successful run's files add up to the total it reports, and a
// header announcing frames beyond any machine's memory is refused before anything is allocated.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fseq2ws2/base/whole_number.h"
#include "fseq2ws2/conversion/host.h"
#include "fseq2ws2/conversion/run.h"
#include "fseq2ws2/layout/layout_stage.h"
#include "fuzz_support.h"
#include "run_input.h"

namespace fseq2ws2::fuzz {
namespace {

// Frames x LEDs one execution may extract and quantise; more would make executions slow and
// the fuzzer's memory limit the finding, not the code.
constexpr std::uint64_t max_pixels = 1u << 18;
// Frame bytes no machine this runs on can give: such inputs must end in the memory message.
constexpr std::uint64_t surely_refused_bytes = 1ull << 40;

struct Box {
  enum Kind { error, warning, info } kind;
  std::string title, text;
};

// Keeps only what the checks need, so the fuzzer spends its time in the run.
class QuietHost : public Host {
 public:
  explicit QuietHost(Settings s) : settings_(std::move(s)) {}
  Settings read_settings() override {
    ++settings_reads;
    return settings_;
  }
  void clear_log() override { last_log.clear(); }
  void log_msg(std::string_view text) override {
    last_log = text;
    if (text.starts_with("🎬 Извлечение")) extraction_started = true;
  }
  void set_progress_maximum(std::int64_t) override {}
  void set_progress_value(std::int64_t value) override {
    progress = value;
    progress_set = true;
  }
  void refresh() override {}
  void show_error(std::string_view title, std::string_view text) override {
    boxes.push_back({Box::error, std::string(title), std::string(text)});
  }
  void show_warning(std::string_view title, std::string_view text) override {
    boxes.push_back({Box::warning, std::string(title), std::string(text)});
  }
  void show_info(std::string_view title, std::string_view text) override {
    boxes.push_back({Box::info, std::string(title), std::string(text)});
  }

  int settings_reads = 0;
  std::string last_log;
  bool extraction_started = false;
  bool progress_set = false;
  std::int64_t progress = -1;
  std::vector<Box> boxes;

 private:
  Settings settings_;
};

// Frames the run will extract, by its frame-count rule; nullopt when the run stops before.
std::optional<std::uint64_t> frames_to_extract(const RunInput& in) {
  const auto& b = in.fseq_bytes;
  if (b.size() < 19 || b[0] != 'P' || b[1] != 'S' || b[2] != 'E' || b[3] != 'Q') return {};
  const std::int64_t in_file = read_u32_le(b, 14);
  const std::string_view text = trim(in.frame_count_override);
  if (text.empty() || text == "0") return in_file;
  const auto wanted = try_parse_whole_number(text);
  if (!wanted) return {};
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(*wanted, 0, in_file));
}

// "…Общий размер: 1,234,567 байт…" -> 1234567.
std::uint64_t reported_total(const std::string& box_text) {
  const std::string key = "Общий размер: ";
  const auto at = box_text.find(key);
  FUZZ_CHECK(at != std::string::npos);
  std::uint64_t total = 0;
  for (std::size_t i = at + key.size(); i < box_text.size() && box_text[i] != ' '; ++i) {
    if (box_text[i] == ',') continue;
    FUZZ_CHECK(box_text[i] >= '0' && box_text[i] <= '9');
    total = total * 10 + static_cast<std::uint64_t>(box_text[i] - '0');
  }
  return total;
}

struct Ws2Summary {
  std::uint32_t led_count, frame_count;
  std::uint64_t size;
};

// Every WS2 file in the folder, each checked to be complete.
std::vector<Ws2Summary> output_files(const std::filesystem::path& dir) {
  std::vector<Ws2Summary> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".bin") continue;
    const auto bytes = read_bytes(entry.path());
    FUZZ_CHECK(bytes.size() >= 780);
    FUZZ_CHECK(bytes[0] == 'W' && bytes[1] == 'S' && bytes[2] == '2' && bytes[3] == 0);
    const Ws2Summary s{read_u32_le(bytes, 4), read_u32_le(bytes, 8), bytes.size()};
    FUZZ_CHECK(s.size == 780 + std::uint64_t{s.led_count} * s.frame_count);
    out.push_back(s);
  }
  return out;
}

}  // namespace
}  // namespace fseq2ws2::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fseq2ws2;
  using namespace fseq2ws2::fuzz;
  const RunInput in = parse_run_input({data, size});

  const auto leds = try_parse_whole_number(in.num_leds);
  const bool leds_valid = leds && *leds >= 1 && *leds <= 3072;
  const auto frames = frames_to_extract(in);
  std::uint64_t frame_bytes = 0;
  if (leds_valid && frames) {
    const std::uint64_t pixels = *frames * static_cast<std::uint64_t>(*leds);
    frame_bytes = pixels * 3;
    if (pixels > max_pixels && frame_bytes < surely_refused_bytes) return 0;
  }

  clear_scratch();
  const std::filesystem::path dir = scratch_dir();
  const std::filesystem::path fseq = dir / "x.fseq";
  write_bytes(fseq, in.fseq_bytes);
  Settings s;
  s.fseq_path = fseq.string();
  s.num_leds = in.num_leds;
  s.frame_count_override = in.frame_count_override;
  s.color_order = in.color_order;
  s.segments = in.segments;
  s.auto_zero = in.auto_zero;
  switch (in.layout) {
    case LayoutPath::none:
      break;
    case LayoutPath::file:
      s.xml_path = (dir / "xlights_rgbeffects.xml").string();
      write_bytes(s.xml_path, in.layout_bytes);
      break;
    case LayoutPath::folder:
      s.xml_path = dir.string();
      break;
    case LayoutPath::missing:
      s.xml_path = (dir / "missing" / "layout.xml").string();
      break;
  }

  QuietHost host(s);
  std::ostream no_trace(nullptr);
  convert(host, &xlights_layout_stage(), no_trace);

  FUZZ_CHECK(host.settings_reads == 1);
  FUZZ_CHECK(host.progress_set && host.progress == 0);
  FUZZ_CHECK(!host.boxes.empty());
  const Box& closing = host.boxes.back();
  FUZZ_CHECK(closing.kind != Box::warning);
  for (std::size_t i = 0; i + 1 < host.boxes.size(); ++i) {
    FUZZ_CHECK(host.boxes[i].kind == Box::warning && host.boxes[i].title == "Предупреждение");
  }
  FUZZ_CHECK(host.boxes.size() <= 2);
  FUZZ_CHECK(!has_temporary_file(dir));
  const auto files = output_files(dir);

  if (closing.kind == Box::error && closing.title == "Ошибка конвертации") {
    FUZZ_CHECK(host.last_log == "\n❌ ОШИБКА: " + closing.text);
  } else if (closing.kind == Box::error) {
    FUZZ_CHECK(closing.title == "Ошибка");
    FUZZ_CHECK(files.empty());
  } else {
    FUZZ_CHECK(closing.title == "Успех");
    FUZZ_CHECK(leds_valid && frames);
    FUZZ_CHECK(!files.empty());
    std::uint64_t total = 0, led_sum = 0;
    for (const auto& f : files) {
      total += f.size;
      led_sum += f.led_count;
      FUZZ_CHECK(f.frame_count == *frames);
    }
    FUZZ_CHECK(led_sum == static_cast<std::uint64_t>(*leds));
    FUZZ_CHECK(total == reported_total(closing.text));
  }
  if (host.extraction_started && frame_bytes >= surely_refused_bytes) {
    FUZZ_CHECK(closing.kind == Box::error &&
               closing.text.starts_with("Недостаточно места на диске"));
  }
  return 0;
}
