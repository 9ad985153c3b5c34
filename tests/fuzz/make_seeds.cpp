// Writes the seed corpora of the fuzz targets: small valid inputs of every shape the targets
// understand (plain and compressed FSEQ files, layouts, segment texts, WS2 contents), so that
// fuzzing starts from the paths a real file takes instead of having to discover the formats.
// Usage: make_seeds CORPUS_ROOT   (writes CORPUS_ROOT/<target>/seed-*)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fseq_builder.h"
#include "fseq_compress.h"
#include "run_input.h"

namespace fs = std::filesystem;
using fseq2ws2::fuzz::LayoutPath;
using fseq2ws2::fuzz::RunInput;
using fseq2ws2::testing::Bytes;
using fseq2ws2::testing::Codec;
using fseq2ws2::testing::CompressedLayout;

namespace {

// Set once by main before any seed function runs, since put builds every path from it.
fs::path root;

// The file is truncated, so a second run replaces seeds in place, and two seeds sharing a target
// and a name would leave only the later one. Binary mode keeps newline bytes as they are on every
// platform.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = root / target;
  fs::create_directories(dir);
  std::ofstream out(dir / ("seed-" + name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies by iterator range, so zero bytes inside a file do not end the string early.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The defaults describe a run with ten LEDs, no layout, and a frame text of "0", which the target
// reads as "take the count from the file". Designated initialisers must follow the declaration
// order of the fields, so reordering them breaks the calls below.
struct RunSeed {
  std::string name, leds = "10", frames = "0", order = "RGB", segments;
  bool auto_zero = true;
  LayoutPath layout = LayoutPath::none;
  std::string xml;
  Bytes fseq;
};

void put_run(const RunSeed& s) {
  RunInput in;
  in.num_leds = s.leds;
  in.frame_count_override = s.frames;
  in.color_order = s.order;
  in.segments = s.segments;
  in.auto_zero = s.auto_zero;
  in.layout = s.layout;
  // Both byte fields of RunInput are spans that borrow from s. That holds because encode_run_input
  // copies them into its result before s goes away.
  in.layout_bytes = {reinterpret_cast<const std::uint8_t*>(s.xml.data()), s.xml.size()};
  in.fseq_bytes = s.fseq;
  put("run", s.name, encode_run_input(in));
}

// Calls pass these by position: (zstd, 15, 6, 2, false, 2) means 15 channels, 6 frames, a block
// step of 2, no content size and 2 pieces per block.
Bytes compressed(Codec codec, std::uint32_t channels, std::uint32_t frames, std::uint32_t every,
                 bool content_size = true, std::size_t pieces = 1, std::uint8_t minor = 2) {
  CompressedLayout l;
  l.codec = codec;
  l.block_starts = fseq2ws2::testing::block_starts_every(frames, every);
  l.zstd_content_size = content_size;
  l.zstd_frames_per_block = pieces;
  l.minor_version = minor;
  l.spare_entries = 1;
  return make_compressed_fseq(channels, frames, fseq2ws2::testing::pattern_frames(channels, frames),
                              l);
}

void run_seeds() {
  using fseq2ws2::testing::make_fseq;
  using fseq2ws2::testing::make_layout_xml;
  using fseq2ws2::testing::pattern_frames;
  // 30 channels are 10 LEDs of three bytes, which matches the default LED text.
  const Bytes plain = make_fseq(30, 4, pattern_frames(30, 4));
  // At three channels a pixel, A takes channels 1 to 9 and B 13 to 24, leaving a gap of one LED
  // between them. C has an empty start channel.
  const std::string layout = make_layout_xml({{"A", "1", "3"}, {"B", "13", "4"}, {"C", "", "2"}});
  put_run({.name = "plain", .fseq = plain});
  // The sizes add up to the 10 LEDs once the space is trimmed, and 3 frames is below the file's 4.
  put_run({.name = "plain-segments",
           .frames = "3",
           .order = "GRB",
           .segments = "3, 3,4",
           .fseq = plain});
  put_run({.name = "plain-empty-segment", .order = "BGR", .segments = "0,10,", .fseq = plain});
  // By the target's frame rule, -5 is clamped up to 0, and the 250 of the next seed down to the
  // file's 4.
  put_run({.name = "plain-negative-frames", .frames = "-5", .fseq = plain});
  put_run({.name = "plain-clamped-frames", .frames = "250", .order = "GBR", .fseq = plain});
  // Nine frames are declared but data for only three is supplied.
  put_run(
      {.name = "plain-short-file", .leds = "12", .fseq = make_fseq(36, 9, pattern_frames(36, 3))});
  put_run({.name = "layout-smart",
           .leds = "8",
           .order = "RBG",
           .layout = LayoutPath::file,
           .xml = layout,
           .fseq = plain});
  // Same as layout-smart except for auto_zero, so the encoded flags line is "01" instead of "11".
  put_run({.name = "layout-off",
           .leds = "8",
           .auto_zero = false,
           .layout = LayoutPath::file,
           .xml = layout,
           .fseq = plain});
  put_run({.name = "layout-folder", .order = "BRG", .layout = LayoutPath::folder, .fseq = plain});
  put_run({.name = "layout-missing", .layout = LayoutPath::missing, .fseq = plain});
  // Eight frames do not divide evenly by a step of 3, whereas the zlib seed's step of 4 does.
  put_run({.name = "zstd", .leds = "10", .fseq = compressed(Codec::zstd, 30, 8, 3)});
  put_run({.name = "zstd-frames",
           .leds = "5",
           .segments = "2,3",
           .fseq = compressed(Codec::zstd, 15, 6, 2, false, 2)});
  put_run({.name = "zlib", .leds = "10", .fseq = compressed(Codec::zlib, 30, 8, 4)});
  put_run({.name = "zlib-layout",
           .leds = "8",
           .layout = LayoutPath::file,
           .xml = layout,
           .fseq = compressed(Codec::zlib, 30, 5, 2, true, 1, 1)});
  // Read a batch at a time, with B lying past the frame's 30 channels: its pixels come from the
  // frame after its own.
  put_run({.name = "zstd-layout-past-the-frame",
           .leds = "7",
           .layout = LayoutPath::file,
           .xml = make_layout_xml({{"A", "1", "3"}, {"B", "25", "4"}}),
           .fseq = compressed(Codec::zstd, 30, 12, 3)});
  Bytes huge = make_fseq(9216, 2, Bytes{});
  // Offset 14 is where the target reads the frame count. 4294967295 frames of 9216 bytes is nearly
  // 36 times 2^40, so the input passes the target's pixel limit as surely refused instead of being
  // skipped as too slow.
  fseq2ws2::testing::put_u32_le(huge, 14, 0xFFFFFFFFu);
  put_run({.name = "huge-header", .leds = "3072", .fseq = huge});
  put_run({.name = "not-fseq", .fseq = Bytes{'P', 'S', 'E', 'X', 1, 2, 3}});
  // The signature is right, but 8 bytes are fewer than the 19 the target needs to read a frame
  // count.
  put_run({.name = "short-header", .fseq = Bytes{'P', 'S', 'E', 'Q', 0, 0, 0, 2}});
  put_run({.name = "bad-frame-text", .frames = "abc", .fseq = plain});
}

void decode_seeds() {
  put("fseq_decode", "zstd", str(compressed(Codec::zstd, 30, 8, 3)));
  put("fseq_decode", "zstd-no-size", str(compressed(Codec::zstd, 12, 9, 4, false, 3)));
  put("fseq_decode", "zlib", str(compressed(Codec::zlib, 30, 8, 4)));
  put("fseq_decode", "zlib-v21", str(compressed(Codec::zlib, 9, 7, 1, true, 1, 1)));
  CompressedLayout sparse;
  sparse.block_starts = {0, 2};
  // The range lengths, 6 and 3, add up to the 9 channels stored per frame.
  sparse.sparse_ranges = {{0, 6}, {10, 3}};
  sparse.extra_data = Bytes{1, 2, 3};
  put("fseq_decode", "zstd-sparse",
      str(make_compressed_fseq(9, 4, fseq2ws2::testing::pattern_frames(9, 4), sparse)));
  put("fseq_decode", "plain",
      str(fseq2ws2::testing::make_fseq(6, 2, fseq2ws2::testing::pattern_frames(6, 2))));
  // An even last byte asks for that many frames halved: 2 of the 12.
  CompressedLayout limited;
  // Blocks of 1, 4, 4 and 3 frames, so a limit of 2 frames ends inside the second block.
  limited.block_starts = {0, 1, 5, 9};
  limited.extra_data = Bytes{4};
  put("fseq_decode", "zstd-limited",
      str(make_compressed_fseq(9, 12, fseq2ws2::testing::pattern_frames(9, 12), limited)));
  // Without compression: no index entries, the ranges right after the fixed header.
  CompressedLayout ranges_only;
  ranges_only.block_starts = {};
  // Deliberately out of ascending order; the lengths still add up to 9.
  ranges_only.sparse_ranges = {{20, 3}, {4, 6}};
  Bytes plain_sparse = make_compressed_fseq(9, 3, Bytes{}, ranges_only);
  // In the FSEQ v2 header these two bytes hold the compression type and the block count, so zeros
  // mark the file as uncompressed. The range count that follows must stay.
  plain_sparse[20] = 0;
  plain_sparse[21] = 0;
  const Bytes frames = fseq2ws2::testing::pattern_frames(9, 3);
  plain_sparse.insert(plain_sparse.end(), frames.begin(), frames.end());
  put("fseq_decode", "plain-sparse", str(plain_sparse));
}

void layout_seeds() {
  // Arch 1 ends at channel 450 and Arch 2 at 906, so each gap before the next model is 6 channels,
  // or two LEDs.
  put("xlights_models", "typical",
      fseq2ws2::testing::make_layout_xml(
          {{"Arch 1", "1", "150"}, {"Arch 2", "457", "150"}, {"Tree", "913", "250"}}));
  put("xlights_models", "nested",
      "<xrgb><model name=\"outer\" StartChannel=\" +7 \" parm2=\"0010\"><model name=\"inner\" "
      "parm2=\"3\"/></model>"
      "<models><model name=\"skipped\" StartChannel=\"-4\" parm2=\"5\"/><model/></models></xrgb>");
  // Three times 3074457345618258603 is 9223372036854775809, two above the largest signed 64-bit
  // value, so the channel count has to saturate.
  put("xlights_models", "saturating",
      "<xrgb><model name=\"big\" StartChannel=\"99999999999999999999999\" "
      "parm2=\"3074457345618258603\"/>"
      "<model name=\"wide\" StartChannel=\"1\" parm2=\"9223372036854775807\"/></xrgb>");
  put("xlights_models", "namespaced",
      "<?xml version=\"1.0\"?><r xmlns:x=\"urn:x\"><x:model parm2=\"3\"/><model "
      "name=\"&lt;&amp;&gt;\" parm2=\"2\"/></r>");
  put("xlights_models", "bad-number",
      "<xrgb><model name=\"A\" StartChannel=\"0x10\" parm2=\"3\"/></xrgb>");
  put("xlights_models", "not-well-formed", "<xrgb><model name=\"A\" parm2=\"3\"></xrgb>");
  // The target splits at the exact text "\n=====\n" and writes what follows as the networks file.
  // Start channels refer to controllers, network addresses and other models by name, so a rename
  // in one place must be repeated in the others.
  put("xlights_models", "placement",
      "<xrgb><models>"
      "<model name=\"A\" DisplayAs=\"Single Line\" NumStrings=\"2\" NodesPerString=\"5\" "
      "StartChannel=\"!C1:1\"/>"
      "<model name=\"B\" DisplayAs=\"Tree 360\" parm1=\"3\" parm2=\"7\" parm3=\"2\" "
      "StartChannel=\"&gt;A:1\" Advanced=\"1\" String1=\"@A:4\" String3=\"#2:1\"/>"
      "<model name=\"C\" DisplayAs=\"Custom\" CustomModelCompressed=\"1,0,0;4,0,1;9,1,1\" "
      "StartChannel=\"#10.0.0.1:1:100\"/>"
      "<model name=\"D\" DisplayAs=\"DmxMovingHead\" DmxChannelCount=\"12\" StartChannel=\"2:5\"/>"
      "<model name=\"E\" DisplayAs=\"Arches\" NumArches=\"2\" NodesPerArch=\"3\" "
      "StringType=\"Single Color Red\" StartChannel=\"&lt;D:1\"/>"
      "<model name=\"F\" DisplayAs=\"Poly Line\" NumPoints=\"3\" Seg1=\"2\" Seg2=\"1\" "
      "DropPattern=\"1,2\" StartChannel=\"!C2:1\"/>"
      "</models></xrgb>\n=====\n"
      "<Networks><Controller Name=\"C1\" Type=\"Ethernet\" Protocol=\"E131\">"
      "<network NetworkType=\"E131\" ComPort=\"10.0.0.1\" BaudRate=\"1\" MaxChannels=\"510\"/>"
      "<network NetworkType=\"E131\" ComPort=\"10.0.0.1\" BaudRate=\"2\" MaxChannels=\"510\"/>"
      "</Controller><Controller Name=\"C2\" Type=\"Ethernet\" Protocol=\"DDP\">"
      "<network NetworkType=\"DDP\" ComPort=\"10.0.0.2\" MaxChannels=\"100\"/></Controller>"
      "</Networks>");
  put("xlights_models", "doctype",
      "<!DOCTYPE xrgb [<!ENTITY n \"12\">]><xrgb><model name=\"A\" parm2=\"&n;\"/></xrgb>");
}

void segment_seeds() {
  // Builds a mode 0 input. The target computes 1 + raw % 3072, so the count is stored less one:
  // 629 becomes 628, bytes 0x74 and 0x02. Only counts from 1 to 3072 survive this.
  auto run_range = [](std::uint16_t leds, const std::string& text) {
    const std::uint16_t raw = static_cast<std::uint16_t>(leds - 1);
    return std::string{'\0', static_cast<char>(raw & 0xff), static_cast<char>(raw >> 8)} + text;
  };
  put("segments", "two", run_range(629, " 300 , 329 "));
  put("segments", "three", run_range(10, "3,5,2"));
  put("segments", "empty-pieces", run_range(629, "300,,329,"));
  put("segments", "wrong-sum", run_range(629, "560,1000,320"));
  // The text is not blank yet holds no sizes, so accepting it would leave the strip uncovered and
  // fail the target's last check.
  put("segments", "commas", run_range(629, ",,,"));
  put("segments", "zero-first", run_range(629, "0,629"));
  // The sum is exactly 629, so only the negative size gives a reason to refuse it.
  put("segments", "negative", run_range(629, "700,-71"));
  put("segments", "not-number", run_range(629, "3.5,625.5"));
  put("segments", "empty", run_range(3072, "  "));
  put("segments", "large-count", std::string{'\1', '\x10', '\x27', 0, 0, 0, 0, 0, 0} + "5000,5000");
  // Mode 2 with a zero offset gives a count of 9223372036854775807. The first size already fills
  // it, so adding more meets overflow.
  put("segments", "near-top",
      std::string{'\2', 0, 0, 0, 0, 0, 0, 0, 0} +
          "9223372036854775807, 99999999999999999999, -9223372036854775808");
}

void ws2_seeds() {
  std::string palette(768, '\0');
  // The cast keeps the low eight bits. Entry k starts with 21k modulo 256, which differs for all
  // 256 entries, so a wrong palette lookup shows.
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<char>(i * 7);
  // The four leading bytes are flags, name length and a little-endian LED count. Here 20 indices
  // over 5 LEDs give 4 frames.
  put("ws2_roundtrip", "small", std::string{'\0', 'x', 5, 0} + palette + std::string(20, '\3'));
  put("ws2_roundtrip", "replace", std::string{'\1', '\20', 3, 0} + palette + "abcdefghi");
  // Flags 3 ask for an old file and a Cyrillic name; 'x' is 120 bytes, or 60 letters.
  put("ws2_roundtrip", "cyrillic", std::string{'\3', 'x', 2, 0} + palette + "0123");
  put("ws2_roundtrip", "no-leds", std::string{'\1', 'a', 0, 0} + palette + "zz");
  put("ws2_roundtrip", "short-palette", std::string{'\0', 'a', 1, 0} + "rgb");

  // Twelve header bytes plus the palette make the 780 before the indices. The inspect target also
  // takes its time step from the LED byte, so 5 LEDs give 1 + 5 * 5 = 26 ms, and the zero after it
  // limits the preview to one row.
  const auto ws2 = [&](std::uint8_t leds, std::uint8_t frames, const std::string& indices) {
    return std::string{
               'W', 'S', '2', '\0', static_cast<char>(leds), 0, 0, 0, static_cast<char>(frames),
               0,   0,   0} +
           palette + indices;
  };
  put("ws2_inspect", "small", ws2(5, 4, std::string(20, '\3')));
  put("ws2_inspect", "many-frames", ws2(2, 200, std::string(400, '\7')));
  put("ws2_inspect", "no-frames", ws2(3, 0, ""));
  // Four LEDs by two frames need 8 indices, and only 7 are given.
  put("ws2_inspect", "one-short", ws2(4, 2, "abcdefg"));
  // At 804 bytes it is long enough for a header, so length alone does not rule it out.
  put("ws2_inspect", "not-ws2", "PSEQ" + std::string(800, '\0'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  root = argv[1];
  run_seeds();
  decode_seeds();
  layout_seeds();
  segment_seeds();
  ws2_seeds();
  return 0;
}
