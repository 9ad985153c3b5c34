/*
 * Builds small FSEQ files and layout XML for tests, and parses WS2 files back into a palette and
 * indices for checking. An FSEQ image is a header with the frame bytes appended, made in memory or
 * written straight to disk. The helpers that write files, and the WS2 reader, report failure by
 * throwing through one check function. Multi-byte numbers are little-endian, read and written at
 * fixed offsets without bounds checks, so a buffer must have its size before they run.
 */
#include "fseq_builder.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

#include "fseq2ws2/base/system.h"

namespace fseq2ws2::testing {

// Throws instead of recording a test failure, so the lines after a check can rely on its
// condition.
void kit_check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("test kit: " + what);
}

std::uint32_t get_u32_le(const Bytes& b, std::size_t pos) {
  // The top byte is widened to unsigned first: as a promoted int, a value of 128 or more shifted
  // by 24 would reach the sign bit.
  return b[pos] | b[pos + 1] << 8 | b[pos + 2] << 16 | static_cast<std::uint32_t>(b[pos + 3]) << 24;
}

void put_u32_le(Bytes& b, std::size_t pos, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_u16_le(Bytes& b, std::size_t pos, std::uint16_t v) {
  b[pos] = static_cast<std::uint8_t>(v & 0xff);
  b[pos + 1] = static_cast<std::uint8_t>(v >> 8);
}

Bytes fseq_header(std::uint32_t channel_count, std::uint32_t frame_count, std::uint16_t data_offset,
                  std::uint8_t step_time) {
  // At least 32 bytes, so the fixed fields fit even when data_offset is smaller; a larger offset,
  // say 40, leaves 8 zero bytes between header and frames.
  Bytes b(std::max<std::size_t>(data_offset, 32), 0);
  b[0] = 'P', b[1] = 'S', b[2] = 'E', b[3] = 'Q';
  b[4] = static_cast<std::uint8_t>(data_offset & 0xff);
  b[5] = static_cast<std::uint8_t>(data_offset >> 8);
  b[6] = 0;             // minor version
  b[7] = 2;             // major version
  b[8] = 32, b[9] = 0;  // header length
  put_u32_le(b, 10, channel_count);
  put_u32_le(b, 14, frame_count);
  b[18] = step_time;
  return b;
}

Bytes make_fseq(std::uint32_t channel_count, std::uint32_t frame_count, const Bytes& frames,
                std::uint16_t data_offset, std::uint8_t step_time) {
  Bytes b = fseq_header(channel_count, frame_count, data_offset, step_time);
  // A data offset inside the header leaves the header whole: frame 0 then reads header bytes.
  b.insert(b.end(), frames.begin(), frames.end());
  return b;
}

void write_fseq(const std::string& path, std::uint32_t channel_count, std::uint32_t frame_count,
                const Bytes& frames, std::uint16_t data_offset, std::uint8_t step_time) {
  std::ofstream out(sys::to_path(path), std::ios::binary | std::ios::trunc);
  const Bytes header = fseq_header(channel_count, frame_count, data_offset, step_time);
  out.write(reinterpret_cast<const char*>(header.data()),
            static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(frames.data()),
            static_cast<std::streamsize>(frames.size()));
  // Closing flushes the buffer, so the check below also catches a failure that shows only then; a
  // failed open ends up there too.
  out.close();
  kit_check(out.good(), "cannot write " + path);
}

// Both start and length are clamped to the file. With 100 bytes, offset 32 and 30 channels, frame
// 2 starts at 92 and has 8 bytes, and frame 3 is empty. The span points into `file`, which must
// outlive it.
std::span<const std::uint8_t> frame_channels(const Bytes& file, std::uint16_t data_offset,
                                             std::uint32_t channel_count, std::uint64_t f) {
  const std::uint64_t start = std::min<std::uint64_t>(
      file.size(), std::uint64_t{data_offset} + f * std::uint64_t{channel_count});
  return std::span<const std::uint8_t>(file).subspan(
      start, std::min<std::uint64_t>(channel_count, file.size() - start));
}

// Neighbouring channels differ by 13 and neighbouring frames by 7, modulo 256, so a shifted read
// shows up: frame 2, channel 3 holds 14 + 39 + 1 = 54.
Bytes pattern_frames(std::uint32_t channel_count, std::uint32_t frame_count) {
  Bytes out(static_cast<std::size_t>(channel_count) * frame_count);
  for (std::uint32_t f = 0; f < frame_count; ++f)
    for (std::uint32_t c = 0; c < channel_count; ++c)
      out[static_cast<std::size_t>(f) * channel_count + c] =
          static_cast<std::uint8_t>((f * 7 + c * 13 + 1) & 0xff);
  return out;
}

// An empty start_channel or parm2 leaves its attribute out altogether. Values are written
// verbatim, without XML escaping.
std::string make_layout_xml(const std::vector<ModelSpec>& models) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xrgb>\n  <models>\n";
  for (const auto& m : models) {
    xml += "    <model name=\"" + m.name + "\"";
    if (!m.start_channel.empty()) xml += " StartChannel=\"" + m.start_channel + "\"";
    if (!m.parm2.empty()) xml += " parm2=\"" + m.parm2 + "\"";
    xml += " DisplayAs=\"Single Line\"/>\n";
  }
  xml += "  </models>\n</xrgb>\n";
  return xml;
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("fseq2ws2-test-" + std::to_string(rd()) + std::to_string(rd()));
    // False means the name already exists, so another is drawn; other errors throw and end the
    // loop.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

std::string TempDir::file(const std::string& name) const {
  return sys::path_string(path_ / sys::to_path(name));
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(sys::path_string(e.path().filename()));
  }
  // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights come back first, since a test may have taken them from the directory, which would
  // block the removal. The error code keeps the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(sys::to_path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  kit_check(out.good(), "cannot write " + path);
}

void write_file(const std::string& path, const std::string& text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

// A file that can't be opened gives empty bytes, not an error.
Bytes read_file(const std::string& path) {
  std::ifstream in(sys::to_path(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Ws2File::rgb(std::size_t f, std::size_t l) const {
  // Frames lie one after another: with 10 LEDs, frame 2, LED 3 is index 23. at() throws past the
  // last index, but an `l` beyond led_count lands in a later frame.
  const std::size_t i = indices.at(f * led_count + l);
  return palette[3 * i] << 16 | palette[3 * i + 1] << 8 | palette[3 * i + 2];
}

Ws2File read_ws2(const std::string& path) {
  Ws2File w;
  const Bytes b = read_file(path);
  // The size is tested first, so the byte reads stay in range. 780 is 12 header bytes plus 256
  // palette entries of 3 bytes.
  kit_check(b.size() >= 780 && b[0] == 'W' && b[1] == 'S' && b[2] == '2' && b[3] == 0,
            "not a WS2 file: " + path + " (" + std::to_string(b.size()) + " bytes)");
  w.led_count = get_u32_le(b, 4);
  w.frame_count = get_u32_le(b, 8);
  w.palette.assign(b.begin() + 12, b.begin() + 780);
  w.indices.assign(b.begin() + 780, b.end());
  // Exactly one index byte per LED and frame: a cut-off file and trailing bytes both fail.
  kit_check(w.indices.size() == static_cast<std::size_t>(w.led_count) * w.frame_count,
            "WS2 file whose indices do not match its counts: " + path);
  return w;
}

}  // namespace fseq2ws2::testing
