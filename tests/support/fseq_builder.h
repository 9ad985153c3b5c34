#pragma once
// The test kit: FSEQ and layout-file bytes, WS2 files read back, temporary folders and small
// file helpers, for the test suites, the fuzz seed maker, the benchmarks and the demo. It does
// not depend on GoogleTest: a kit that cannot do its job throws std::runtime_error, which fails
// the test that asked.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace fseq2ws2::testing {

using Bytes = std::vector<std::uint8_t>;

// Throws std::runtime_error("test kit: " + what) unless ok.
void kit_check(bool ok, const std::string& what);

std::uint32_t get_u32_le(const Bytes& b, std::size_t pos);
void put_u32_le(Bytes& b, std::size_t pos, std::uint32_t v);
void put_u16_le(Bytes& b, std::size_t pos, std::uint16_t v);

// The header of an uncompressed FSEQ v2.0 file: 32 bytes, or data_offset bytes when larger.
Bytes fseq_header(std::uint32_t channel_count, std::uint32_t frame_count,
                  std::uint16_t data_offset = 32, std::uint8_t step_time = 25);

// An uncompressed FSEQ v2.0 file: 32-byte header (data_offset 32 unless given), then the frames
// from max(32, data_offset) on.
// frames.size() must be frame_count * channel_count unless the test wants a short file.
Bytes make_fseq(std::uint32_t channel_count, std::uint32_t frame_count, const Bytes& frames,
                std::uint16_t data_offset = 32, std::uint8_t step_time = 25);

// The same file written straight to `path`, without a copy of the frames in memory.
void write_fseq(const std::string& path, std::uint32_t channel_count, std::uint32_t frame_count,
                const Bytes& frames, std::uint16_t data_offset = 32, std::uint8_t step_time = 25);

// The channels of frame f of an FSEQ file's bytes that lie in the file: what the run hands a
// frame rule.
std::span<const std::uint8_t> frame_channels(const Bytes& file, std::uint16_t data_offset,
                                             std::uint32_t channel_count, std::uint64_t f);

// Frames whose channel c of frame f is (f * 7 + c * 13 + 1) & 0xff: every byte differs from its
// neighbours, so misplaced reads show.
Bytes pattern_frames(std::uint32_t channel_count, std::uint32_t frame_count);

struct ModelSpec {
  std::string name;
  std::string start_channel;  // attribute text; empty = attribute left out
  std::string parm2;          // attribute text; empty = attribute left out
};
// <xrgb><models><model name=.. StartChannel=.. parm2=../>...</models></xrgb>
std::string make_layout_xml(const std::vector<ModelSpec>& models);

// The names of the entries in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// A fresh empty folder under the system's temporary folder, removed when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // `name` in UTF-8, as the program's own file names.
  std::string file(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

void write_file(const std::string& path, const Bytes& bytes);
void write_file(const std::string& path, const std::string& text);
Bytes read_file(const std::string& path);

// A parsed WS2 file.
struct Ws2File {
  std::uint32_t led_count = 0;
  std::uint32_t frame_count = 0;
  Bytes palette;  // 768 bytes
  Bytes indices;
  // The RGB colour of LED l in frame f.
  std::uint32_t rgb(std::size_t f, std::size_t l) const;
};
// Throws when the bytes are no well-formed WS2 file.
Ws2File read_ws2(const std::string& path);

}  // namespace fseq2ws2::testing
