// Inputs that are regular files, names as typed, and the temporaries of killed runs, on every
// system.
#include "system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "fseq_builder.h"
#include "system_helpers.h"

namespace fseq2ws2::testing {
namespace {

namespace fs = std::filesystem;

TEST(Inputs, ARegularFileIsReadToTheSizeItHadWhenOpened) {
  TempDir dir;
  const std::string path = dir.file("a.bin");
  write_file(path, std::string("0123456789"));
  sys::OpenedInput in = sys::open_input(path);
  ASSERT_TRUE(in.file.is_open());
  EXPECT_EQ(in.size, 10u);
  EXPECT_EQ(read_whole_file(path), read_file(path));
}

TEST(TypedPath, TheNameAsTypedWinsWhenItNamesSomething) {
  TempDir dir;
  write_file(dir.file("lead.fseq"), std::string("plain"));
  write_file(dir.file(" both.fseq"), std::string("spaced"));
  write_file(dir.file("both.fseq"), std::string("plain"));
  const struct {
    std::string typed;
    std::string meant;
  } cases[] = {
      {.typed = dir.file(" both.fseq"), .meant = dir.file(" both.fseq")},
      {.typed = " " + dir.file("lead.fseq") + "\t", .meant = dir.file("lead.fseq")},
      {.typed = dir.file("lead.fseq "), .meant = dir.file("lead.fseq")},
      {.typed = "   ", .meant = ""},
  };
  for (const auto& c : cases) EXPECT_EQ(typed_path(c.typed), c.meant) << "«" << c.typed << "»";
}

TEST(StaleTemporaries, ThoseOfKilledRunsGoAndALiveOneStays) {
  TempDir dir;
  const std::string target = dir.file("show_ws2.bin");
  for (const char* name : {".show_ws2.bin.tmp-Ab12Cd", ".show_ws2.bin.tmp-zzzzzz",
                           ".show_ws2.bin.tmp-toolong7", ".other_ws2.bin.tmp-Ab12Cd"}) {
    write_file(dir.file(name), std::string("left by a killed run"));
  }
  sys::Temporary live = sys::create_named_temporary(dir.path().string(), "show_ws2.bin");
  ASSERT_TRUE(live.file.is_open());
  const std::string live_name = sys::path_string(sys::to_path(live.named).filename());
  write_through(target, "new");
  std::vector<std::string> expected = {".other_ws2.bin.tmp-Ab12Cd", ".show_ws2.bin.tmp-toolong7",
                                       live_name, "show_ws2.bin"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  sys::discard(live);
  EXPECT_FALSE(fs::exists(dir.path() / live_name));
}

}  // namespace
}  // namespace fseq2ws2::testing
