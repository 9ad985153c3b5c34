// The strip of real shows against figures worked out by hand from xLights' and FPP's semantics
// (tests/data/real/*/DERIVATION.md): each model's channels in its own colour order, models laid
// over others and the dead zones between them, a repeated name, older type names, models past
// the file's channels and the port settings of the wiring.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dead_zones.h"
#include "fseq2ws2/base/files.h"
#include "fseq2ws2/formats/fseq_decompress.h"
#include "fseq2ws2/formats/fseq_reader.h"
#include "fseq2ws2/layout/layout_stage.h"
#include "fseq2ws2/layout/placement.h"
#include "fseq2ws2/layout/placement_listing.h"
#include "fseq2ws2/layout/strip.h"
#include "fseq2ws2/layout/xlights_models.h"
#include "fseq_builder.h"
#include "pixel_map.h"
#include "recording_host.h"

namespace fseq2ws2 {
namespace {

using testing::Bytes;

std::filesystem::path show_dir(const std::string& show) {
  return std::filesystem::path(FSEQ2WS2_DATA_DIR) / "real" / show;
}

std::string layout_of(const std::string& show) {
  return (show_dir(show) / "xlights_rgbeffects.xml").string();
}

Placement place_show(const std::string& show) {
  return place_models(read_layout_file(layout_of(show)));
}

// A value for every channel (1-based) of a made-up frame: never 0, and next to each other they
// differ, so a channel read from the wrong place shows.
std::uint8_t value_of(std::int64_t channel) {
  return static_cast<std::uint8_t>(1 + (channel * 7) % 251);
}

// One frame whose channels 1..channels hold value_of.
Bytes made_up_frame(std::int64_t channels) {
  Bytes frame(static_cast<std::size_t>(channels));
  for (std::int64_t c = 1; c <= channels; ++c) frame[static_cast<std::size_t>(c - 1)] = value_of(c);
  return frame;
}

// A model as it lies in the strip: its nodes from `first_led` on, one LED a node, node k on
// channels first_channel + 3k ..., stored in `stored` order (the letters of its StringType).
struct StripRow {
  const char* name;
  std::int64_t first_channel;
  std::int64_t nodes;
  const char* stored;
  std::int64_t first_led;
};

struct ColourShow {
  const char* show;
  std::int64_t leds;  // LEDs of the whole strip
  std::int64_t channels;
  bool every_model;  // the rows hold every LED of the strip
  std::vector<StripRow> rows;
};

// The GRB bytes a node stored in `stored` order shows.
std::array<std::uint8_t, 3> true_colour(const char* stored, std::int64_t node_channel) {
  std::array<std::uint8_t, 3> rgb{};
  for (int k = 0; k < 3; ++k) {
    const std::uint8_t v = value_of(node_channel + k);
    switch (stored[k]) {
      case 'R':
        rgb[0] = v;
        break;
      case 'G':
        rgb[1] = v;
        break;
      default:
        rgb[2] = v;
        break;
    }
  }
  return {rgb[1], rgb[0], rgb[2]};
}

TEST(RealStrip, EveryModelShowsItsTrueColours) {
  // clang-format off
  const std::vector<ColourShow> shows = {
      {"cp16net-2016", 623, 8334, true, {
          {"Central Garden Ground RGB 1", 33, 1, "RGB", 0}, {"Brick wall RGB1", 33, 1, "RGB", 1},
          {"Central Garden Ground RGB 2", 36, 1, "RGB", 2}, {"Brick wall RGB2", 36, 1, "RGB", 3},
          {"Central Garden Ground RGB 3", 39, 1, "RGB", 4}, {"Brick wall RGB3", 39, 1, "RGB", 5},
          {"Central Garden Ground RGB 4", 42, 1, "RGB", 6}, {"Brick wall RGB4", 42, 1, "RGB", 7},
          {"Spinner 1", 2278, 6, "RBG", 8},
          {"Column left", 3250, 25, "BRG", 14},
          {"Study Window", 3769, 95, "RGB", 39},
          {"Study Window bottom", 3769, 32, "RGB", 134},
          {"Study window single line", 3769, 95, "RGB", 166},
          {"Study Window right", 3865, 16, "RGB", 261},
          {"Study Window top", 3913, 32, "RGB", 277},
          {"Study Window left", 4009, 15, "RGB", 309},
          {"Olaf mouth", 4849, 18, "RGB", 324},
          {"Olaf body", 5047, 32, "RBG", 342},
          {"Olaf L foot", 5143, 4, "RBG", 374},
          {"Olaf R foot", 5155, 4, "RBG", 378},
          {"Singing Tree middle head", 5338, 5, "RGB", 382},
          {"Singing Tree R upper eyebrow", 5344, 1, "RGB", 387},
          {"Singing Tree R eyebrow", 5353, 1, "RGB", 388},
          {"Gutter Carport", 6154, 60, "GRB", 389},
          {"Left pixicles backwards", 8074, 87, "RGB", 449},
          {"Left Pixicles", 8074, 87, "RGB", 536}}},
      {"derwin12-2026", 49902, 164001, true, {
          {"Arch - Right - 1", 12040, 150, "GRB", 0},
          {"Arch - Right - 2", 12490, 150, "GRB", 150},
          {"Arch - Right - 3", 13540, 150, "RGB", 300},
          {"Panel Matrix", 15646, 49152, "BGR", 450},
          {"Arch - Left - 1", 163102, 150, "GRB", 49602},
          {"Arch - Left - 2", 163552, 150, "GRB", 49752}}},
      {"pgrandin-2020", 2398, 7197, false, {
          {"Garage", 6538, 100, "RGB", 2178},
          {"Star", 6838, 120, "GRB", 2278}}},
  };
  // clang-format on
  for (const ColourShow& s : shows) {
    SCOPED_TRACE(s.show);
    const Placement p = place_show(s.show);
    const Strip strip = lay_strip(p, true);
    const SmartFrameRule rule(strip_pixel_map(strip, p, s.leds), strip.looks);
    const Bytes frame = made_up_frame(s.channels);
    Bytes out(static_cast<std::size_t>(s.leds) * 3, 0xAA);
    // The form says RGB: what "RGB Nodes" models and models without a type are stored in.
    rule(frame, parse_color_order("RGB"), out);
    std::int64_t leds = 0;
    for (const StripRow& r : s.rows) {
      SCOPED_TRACE(r.name);
      // The first of the model's LEDs that does not show its node's true colour, if any.
      std::int64_t wrong = -1;
      Bytes shown, wanted;
      for (std::int64_t k = 0; k < r.nodes && wrong < 0; ++k) {
        const auto grb = true_colour(r.stored, r.first_channel + 3 * k);
        const auto led = out.begin() + (r.first_led + k) * 3;
        if (!std::equal(grb.begin(), grb.end(), led)) {
          wrong = k;
          shown.assign(led, led + 3);
          wanted.assign(grb.begin(), grb.end());
        }
      }
      EXPECT_EQ(wrong, -1) << "shows " << ::testing::PrintToString(shown) << " instead of "
                           << ::testing::PrintToString(wanted);
      leds += r.nodes;
    }
    if (s.every_model) {
      // The rows hold the whole strip, one model after another.
      EXPECT_EQ(leds, s.leds);
      ASSERT_FALSE(strip.models.empty());
      EXPECT_EQ(strip.models.back().first_led + strip.models.back().led_count, s.leds);
    }
  }
}

std::string dead_zone_warning(const std::string& before, const std::string& after,
                              std::int64_t first, std::int64_t last) {
  return "\u26A0\uFE0F МОДЕЛИ '" + before + "' \u2192 '" + after +
         "': обнаружены НЕнулевые значения в " + std::to_string(last - first + 1) +
         " каналах мёртвой зоны (каналы " + std::to_string(first) + "\u2013" +
         std::to_string(last) + "). Это вызовет 'зацепление' линий!";
}

struct Span {
  std::int64_t first, last;
};

TEST(RealStrip, OnlyChannelsNoModelCoversAreDeadZones) {
  // The channels cp16net's kept models cover, models laid over others merged (DERIVATION.md).
  const std::vector<Span> covered = {{17, 25},     {33, 44},     {89, 97},     {2278, 2295},
                                     {3250, 3324}, {3769, 4053}, {4849, 4902}, {5047, 5166},
                                     {5338, 5355}, {6154, 6333}, {8074, 8334}};
  const Placement p = place_show("cp16net-2016");
  const std::vector<ModelRecord> occupied = p.occupied_records();
  struct Case {
    const char* title;
    std::int64_t dirty;  // a channel holding data besides the models' own; 0 for none
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"every model lit, nothing between them", 0, {}},
      {"inside the middle head, past the eyebrow laid on it", 5350, {}},
      {"inside the study window, between the pieces laid on it", 3900, {}},
      {"between the first DMX head and the garden ground",
       30,
       {dead_zone_warning("DMX moving head 1", "Central Garden Ground RGB 1", 26, 32)}},
      {"between the mouth and the body",
       5000,
       {dead_zone_warning("Olaf mouth", "Olaf body", 4903, 5046)}},
      {"between the carport gutter and the pixicles",
       8000,
       {dead_zone_warning("Gutter Carport", "Left pixicles backwards", 6334, 8073)}},
  };
  constexpr std::uint32_t kChannels = 8400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Bytes frame(kChannels, 0);
    for (const Span& s : covered) {
      for (std::int64_t ch = s.first; ch <= s.last; ++ch) frame[ch - 1] = value_of(ch);
    }
    if (c.dirty != 0) frame[c.dirty - 1] = 9;
    const Bytes fseq = testing::make_fseq(kChannels, 1, frame, 32);
    EXPECT_EQ(validate_dead_zones(occupied, fseq, 32, kChannels, 1), c.warnings);
  }
}

struct RealFile {
  Bytes bytes;
  FseqHeader header;
};

RealFile read_show_file(const std::string& show, const std::string& file) {
  RealFile f;
  f.bytes = read_whole_file((show_dir(show) / file).string());
  f.header = read_fseq_header(f.bytes);
  return f;
}

TEST(RealStrip, RealShowsFindTheDeadZonesTheirDataFalls) {
  // nkaminski 2017: 'Lower Specials' and 'Upper Gutters' lie on 'Main' (1-4); channels 1-20 are
  // all some model's; 'Floods' starts at 30. The 152-channel test sequence lights every
  // channel, 21-29 too; the 20-channel show ends before them.
  struct Case {
    const char* file;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"testseq.fseq", {dead_zone_warning("R Window", "Floods", 21, 29)}},
      {"full_lights_2min.fseq", {}},
  };
  const Placement p = place_show("nkaminski-2017");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RealFile f = read_show_file("nkaminski-2017", c.file);
    EXPECT_EQ(validate_dead_zones(p.occupied_records(), f.bytes, f.header.data_offset,
                                  f.header.channel_count, f.header.frame_count_file),
              c.warnings);
  }
}

TEST(RealStrip, ARepeatedNameAndOlderTypeNames) {
  const Placement p = place_show("cp16net-2016");
  std::vector<const PlacedModel*> mouths;
  for (const PlacedModel& m : p.models)
    if (m.name == "Olaf mouth") mouths.push_back(&m);
  ASSERT_EQ(mouths.size(), 2u);
  EXPECT_TRUE(mouths[0]->placed());
  EXPECT_EQ(mouths[1]->skipped, "повтор имени");
  // "Sphere 360" as a sphere (strings x nodes), "DMX" as DMX channels, no LEDs.
  struct Case {
    const char* name;
    std::int64_t nodes, channels_per_node;
    bool leds;
    const char* kind;
  };
  const std::vector<Case> cases = {{"Olaf body", 32, 3, true, ""},
                                   {"Olaf L foot", 4, 3, true, ""},
                                   {"DMX moving head 1", 9, 1, false, "DMX"},
                                   {"DMX Moving Head 2", 9, 1, false, "DMX"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlacedModel* m = nullptr;
    for (const PlacedModel& x : p.models)
      if (x.name == c.name) m = &x;
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->placed()) << m->skipped;
    EXPECT_EQ(m->nodes, c.nodes);
    EXPECT_EQ(m->channels_per_node, c.channels_per_node);
    EXPECT_EQ(m->rgb_pixels, c.leds);
    if (!c.leds) {
      EXPECT_EQ(m->kind, c.kind);
    }
  }
  // The listing says why the second mouth is left out, and gives the first its 18 LEDs once.
  const std::string listing = placement_listing(p, lay_strip(p, true));
  EXPECT_NE(listing.find("Olaf mouth\t4849–4902\t18\t3\t\t324–341\t\t\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("Olaf mouth\t—\t—\t—\t—\t—\t\tне размещена: повтор имени\n"),
            std::string::npos)
      << listing;
}

struct StageRun {
  std::vector<std::string> log;
  LayoutOutcome outcome;
};

StageRun run_stage(const std::string& show, const PlainFseq& fseq, std::int64_t frames,
                   std::int64_t leds, const std::string& controller = {}) {
  testing::RecordingHost host;
  const XlightsLayoutStage stage(controller);
  const LayoutInput in{layout_of(show),           fseq.data, fseq.header.data_offset,
                       fseq.header.channel_count, frames,    leds,
                       parse_color_order("RGB"),  true};
  StageRun r;
  HostGuard guarded(host);
  r.outcome = stage.run(in, guarded);
  r.log = host.log_lines();
  return r;
}

std::span<const std::uint8_t> frame_of(const PlainFseq& fseq, std::uint64_t f) {
  return fseq.data.subspan(
      static_cast<std::size_t>(frame_start(fseq.header.data_offset, fseq.header.channel_count, f)),
      fseq.header.channel_count);
}

TEST(RealStrip, ModelsPastTheFilesChannelsAreBlack) {
  struct Case {
    const char* show;
    const char* file;
    const char* controller;
    std::int64_t frame;  // one with the model's channels inside the file lit
    std::int64_t leds;
    std::string past_line;
    StripRow model;
    std::int64_t nodes_inside;  // nodes wholly inside the file
  };
  // clang-format off
  const std::vector<Case> cases = {
      // 20 channels; 'Floods' (RGB, 30-35) is the only model of LEDs, both wholly past them.
      {"nkaminski-2017", "full_lights_2min.fseq", "", 0, 2,
       "⚠️ 1 модель за последним каналом файла (20): 'Floods': их светодиоды будут чёрными",
       {"Floods", 30, 2, "RGB", 0}, 0},
      // 15,704 channels; 'office right' (15235-15726) has 156 nodes inside, node 157 cut after
      // its green (15703-15704 in, blue at 15705 out; both zero in this show) and 7 past.
      {"moulderutes-2021", "Ghostbusters.fseq", "k4-pb-1 (closet)", 437, 851,
       "⚠️ 1 модель за последним каналом файла (15704): 'office right': их светодиоды будут "
       "чёрными",
       {"office right", 15235, 164, "RGB", 687}, 156},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.show);
    const RealFile f = read_show_file(c.show, c.file);
    const PlainFseq fseq = plain_fseq(f.bytes, static_cast<std::uint64_t>(c.frame + 1));
    const StageRun r = run_stage(c.show, fseq, c.frame + 1, c.leds, c.controller);
    EXPECT_NE(std::find(r.log.begin(), r.log.end(), c.past_line), r.log.end())
        << ::testing::PrintToString(r.log);
    ASSERT_TRUE(r.outcome.smart_frame);
    const auto frame = frame_of(fseq, static_cast<std::uint64_t>(c.frame));
    // The frame lights what the file holds of the model (for 'Floods', of any model), so the
    // black is not the show's own.
    std::int64_t lit = 0;
    if (c.nodes_inside == 0) {
      for (const std::uint8_t v : frame) lit += v != 0;
    } else {
      for (std::int64_t k = 0; k < 3 * c.nodes_inside; ++k)
        lit += frame[static_cast<std::size_t>(c.model.first_channel - 1 + k)] != 0;
    }
    EXPECT_GT(lit, 0);
    Bytes out(static_cast<std::size_t>(c.leds) * 3, 0xAA);
    r.outcome.smart_frame(frame, out);
    for (std::int64_t k = 0; k < c.model.nodes; ++k) {
      SCOPED_TRACE(k);
      const std::size_t led = static_cast<std::size_t>(c.model.first_led + k) * 3;
      const Bytes shown(out.begin() + led, out.begin() + led + 3);
      const std::int64_t ch = c.model.first_channel + 3 * k;  // its red, 1-based
      const auto at = [&](std::int64_t i) { return frame[static_cast<std::size_t>(i - 1)]; };
      if (k < c.nodes_inside) {
        EXPECT_EQ(shown, (Bytes{at(ch + 1), at(ch), at(ch + 2)}));
      } else if (k == c.nodes_inside && ch + 1 == static_cast<std::int64_t>(frame.size())) {
        // Cut after its green: red and green as the file has them (0 in this show), blue 0.
        EXPECT_EQ(shown, (Bytes{at(ch + 1), at(ch), 0}));
      } else {
        EXPECT_EQ(shown, (Bytes{0, 0, 0}));
      }
    }
  }
}

// Field `column` (0-based) of the listing's line for `name`; empty when there is none.
std::string listing_field(const std::string& listing, const std::string& name, int column) {
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(name + "\t", 0) != 0) continue;
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; std::getline(fields, field, '\t'); ++i)
      if (i == column) return field;
    return {};
  }
  return {};
}

// A model of RGB nodes as the port lays it: the LEDs and port settings `--models` lists, and
// for some LEDs the node they show (-1: a null pixel, black), at `brightness` percent.
struct WiredRow {
  const char* name;
  std::int64_t first_channel;
  const char* leds;
  const char* port;
  std::int64_t brightness;
  std::vector<std::pair<std::int64_t, std::int64_t>> shown;
};

struct WiredShow {
  const char* show;
  const char* controller;
  std::int64_t leds;
  std::int64_t channels;
  std::vector<WiredRow> rows;
};

// 255 * (b / 100) * (c / 255) at gamma 1, rounded half up: b * c / 100.
std::uint8_t at_brightness(std::uint8_t c, std::int64_t b) {
  return static_cast<std::uint8_t>((2 * b * c + 100) / 200);
}

TEST(RealStrip, PortSettingsAsTheControllerAppliesThem) {
  // clang-format off
  const std::vector<WiredShow> shows = {
      {"google-kir-2025", "", 655, 66065, {
          {"Tunnel 32", 22236, "0–99", "обратный порядок", 100, {{0, 99}, {99, 0}}},
          {"Tunnel 31", 22536, "100–199", "обратный порядок", 100, {{100, 99}, {199, 0}}},
          {"D4-1", 63252, "200–211", "пустые в начале 1, порядок на проводе BGR", 100,
           {{200, -1}, {201, 0}, {211, 10}}},
          {"D4-2", 63285, "212–222", "порядок на проводе BGR", 100, {{212, 0}, {222, 10}}},
          {"D4-3", 63318, "223–234", "пустые в начале 1, порядок на проводе BGR", 100,
           {{223, -1}, {224, 0}, {234, 10}}},
          {"D4-4", 63351, "235–250", "пустые в начале 1, пустые в конце 3, порядок на проводе BGR",
           100, {{235, -1}, {236, 0}, {247, 11}, {248, -1}, {250, -1}}},
          {"F2-1", 65187, "251–351", "пустые в начале 1, пустые в конце 26, порядок на проводе BGR",
           100, {{251, -1}, {252, 0}, {325, 73}, {326, -1}, {351, -1}}},
          {"F2-2", 65409, "352–452", "пустые в начале 1, пустые в конце 26, порядок на проводе BGR",
           100, {{352, -1}, {353, 0}, {426, 73}, {427, -1}}},
          {"F2-3", 65631, "453–553", "пустые в начале 1, пустые в конце 28, порядок на проводе BGR",
           100, {{453, -1}, {454, 0}, {525, 71}, {526, -1}, {553, -1}}},
          {"F2-4", 65847, "554–654", "пустые в начале 1, пустые в конце 27, порядок на проводе BGR",
           100, {{554, -1}, {555, 0}, {627, 72}, {628, -1}, {654, -1}}}}},
      {"computergeek1507-2026", "", 214, 161637, {
          {"Arch2", 159064, "0–24", "яркость 50 %", 50, {{0, 0}, {24, 24}}},
          {"Arch1", 159139, "25–49", "яркость 50 %", 50, {{25, 0}, {49, 24}}},
          {"BigTree2", 159754, "50–185", "яркость 10 %", 10, {{50, 0}, {185, 135}}},
          {"Big Lights", 161617, "186–213", "группы по 4, яркость 50 %", 50,
           {{186, 0}, {189, 0}, {190, 1}, {209, 5}, {210, 6}, {213, 6}}}}},
      {"moulderutes-2021", "k4-pb-1 (closet)", 851, 15726, {
          {"closet", 13174, "0–262", "яркость 60 %", 60, {{0, 0}, {262, 262}}},
          {"office roof", 13963, "263–536", "яркость 60 %", 60, {{263, 0}, {536, 273}}},
          {"office left", 14785, "537–686", "", 100, {{537, 0}, {686, 149}}},
          {"office right", 15235, "687–850", "", 100, {{687, 0}, {850, 163}}}}},
      {"moulderutes-2021-06", "k8-pb-1 (garage)", 1276, 3813, {
          {"Garage and right top peak", 1, "0–136", "", 100, {{0, 0}, {136, 136}}},
          {"Pole Tree", 412, "137–733", "пустые в начале 5", 100,
           {{137, -1}, {141, -1}, {142, 0}, {733, 591}}},
          {"dining left", 2188, "734–913", "", 100, {{734, 0}, {913, 179}}},
          {"dining center", 2728, "914–1093", "", 100, {{914, 0}}},
          {"dining right", 3268, "1094–1273", "", 100, {{1273, 179}}},
          {"Eyes 5", 3808, "1274–1274", "", 100, {{1274, 0}}},
          {"Eyes 4", 3811, "1275–1275", "", 100, {{1275, 0}}}}},
  };
  // clang-format on
  for (const WiredShow& s : shows) {
    SCOPED_TRACE(s.show);
    Placement p = place_show(s.show);
    if (*s.controller != 0) {
      ASSERT_TRUE(p.keep_controller(s.controller));
    }
    const Strip strip = lay_strip(p, true);
    ASSERT_FALSE(strip.models.empty());
    EXPECT_EQ(strip.models.back().first_led + strip.models.back().led_count, s.leds);
    const std::string listing = placement_listing(p, strip);
    const PixelMap map = strip_pixel_map(strip, p, s.leds);
    const SmartFrameRule rule(map, strip.looks);
    const Bytes frame = made_up_frame(s.channels);
    Bytes out(static_cast<std::size_t>(s.leds) * 3, 0xAA);
    rule(frame, parse_color_order("RGB"), out);
    for (const WiredRow& r : s.rows) {
      SCOPED_TRACE(r.name);
      EXPECT_EQ(listing_field(listing, r.name, 5), r.leds);
      EXPECT_EQ(listing_field(listing, r.name, 6), r.port);
      for (const auto& [led, node] : r.shown) {
        SCOPED_TRACE(led);
        const PixelMapEntry& e = map[static_cast<std::size_t>(led)];
        const Bytes shown(out.begin() + led * 3, out.begin() + led * 3 + 3);
        if (node < 0) {
          EXPECT_EQ(e.model, nullptr);
          EXPECT_EQ(shown, (Bytes{0, 0, 0}));
          continue;
        }
        ASSERT_NE(e.model, nullptr);
        EXPECT_EQ(e.model->name, r.name);
        EXPECT_EQ((e.model->start_channel - r.first_channel) / 3 + e.pixel_offset, node);
        const auto grb = true_colour("RGB", r.first_channel + 3 * node);
        EXPECT_EQ(shown,
                  (Bytes{at_brightness(grb[0], r.brightness), at_brightness(grb[1], r.brightness),
                         at_brightness(grb[2], r.brightness)}));
      }
    }
  }
}

}  // namespace
}  // namespace fseq2ws2
