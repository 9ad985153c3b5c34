// Inputs that are regular files, names as typed, the temporaries of killed runs, paths that are
// one file, and outputs that are not to be replaced, on every system.
#include "fseq2ws2/base/system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fseq2ws2/base/atomic_file.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/files.h"
#include "fseq_builder.h"
#include "system_helpers.h"

namespace fseq2ws2::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ThrowsMessage;

// These tests pit the path and output helpers against real files in a TempDir, so the outcome is
// read back from the disk and not only from return values. Path questions, answered by typed_path
// and sys::same_file, run as tables of cases. Writes go through write_through, after which
// names_in shows which names the folder holds and text_of shows whether old bytes survived. A
// refused write has to leave both as they were.
TEST(Inputs, ARegularFileIsReadToTheSizeItHadWhenOpened) {
  TempDir dir;
  const std::string path = dir.file("a.bin");
  write_file(path, std::string("0123456789"));
  sys::OpenedInput in = sys::open_input(path);
  ASSERT_TRUE(in.file.is_open());
  EXPECT_EQ(in.size, 10u);
  // Two readers have to agree on the bytes, so a read that stops short or pads the end in one of
  // them shows up.
  EXPECT_EQ(read_whole_file(path), read_file(path));
}

TEST(TypedPath, TheNameAsTypedWinsWhenItNamesSomething) {
  TempDir dir;
  write_file(dir.file("lead.fseq"), std::string("plain"));
  // This name and the next differ only in the leading space. Trimming too early would still land
  // on an existing file, so the mistake shows only in the returned path.
  write_file(dir.file(" both.fseq"), std::string("spaced"));
  write_file(dir.file("both.fseq"), std::string("plain"));
  // " both.fseq" exists as typed and keeps its space. "lead.fseq" has no spaced twin, so the space
  // and tab around it are dropped. Blanks alone come back as an empty string.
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
  // The first two names carry the target's name and a six-character ending, so they go. "toolong7"
  // has eight characters, and the last name belongs to another output, so both of those stay.
  for (const char* name : {".show_ws2.bin.tmp-Ab12Cd", ".show_ws2.bin.tmp-zzzzzz",
                           ".show_ws2.bin.tmp-toolong7", ".other_ws2.bin.tmp-Ab12Cd"}) {
    write_file(dir.file(name), std::string("left by a killed run"));
  }
  // Held open until after the write below, so leftovers are cleared while this temporary is still
  // in use.
  sys::Temporary live = sys::create_named_temporary(dir.path().string(), "show_ws2.bin");
  ASSERT_TRUE(live.file.is_open());
  const std::string live_name = sys::path_string(sys::to_path(live.named).filename());
  // Writing the target is what clears the leftovers; no other step before the listing removes a
  // file.
  write_through(target, "new");
  std::vector<std::string> expected = {".other_ws2.bin.tmp-Ab12Cd", ".show_ws2.bin.tmp-toolong7",
                                       live_name, "show_ws2.bin"};
  // The live temporary's name is known only at run time, so its place in the sorted listing cannot
  // be written down in advance.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  sys::discard(live);
  EXPECT_FALSE(fs::exists(dir.path() / live_name));
}

TEST(SameFile, OneFileUnderEverySpellingAndEveryName) {
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  write_file(dir.file("a.bin"), std::string("a"));
  write_file(dir.file("c.bin"), std::string("c"));
  // A hard link is a second name for the same file that shares no spelling with the first, so
  // comparing path texts cannot find it.
  fs::create_hard_link(dir.path() / "a.bin", dir.path() / "hard.bin");
  // This leads into "sub" and back out, which is why that folder has to exist.
  const std::string up = (dir.path() / "sub" / "..").string();
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {.a = dir.file("a.bin"), .b = dir.file("a.bin"), .same = true},
      {.a = dir.file("a.bin"), .b = up + "/a.bin", .same = true},
      {.a = dir.file("a.bin"), .b = dir.file("hard.bin"), .same = true},
      {.a = dir.file("a.bin"), .b = dir.file("c.bin"), .same = false},
      // Files not there yet are one file when their names are.
      {.a = dir.file("new.bin"), .b = up + "/new.bin", .same = true},
      {.a = dir.file("new.bin"), .b = dir.file("newer.bin"), .same = false},
      {.a = dir.file("new.bin"), .b = dir.file("a.bin"), .same = false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys::same_file(c.a, c.b), c.same) << c.a << " / " << c.b;
    // The answer must not depend on the order of the arguments, above all where only one of the
    // two files exists.
    EXPECT_EQ(sys::same_file(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(AtomicFileRefusing, AFolderAndAReadOnlyFileAreRefusedBeforeAnythingIsMade) {
  TempDir dir;
  fs::create_directory(dir.path() / "show_ws2.bin");
  write_file(dir.file("kept_ws2.bin"), std::string("old"));
  // What "chmod a-w" and "attrib +r" leave.
  fs::permissions(dir.file("kept_ws2.bin"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const struct {
    std::string path, why;
  } cases[] = {
      {.path = dir.file("show_ws2.bin"), .why = "это папка, а не файл"},
      {.path = dir.file("kept_ws2.bin"), .why = "файл защищён от записи (только для чтения)"},
  };
  for (const auto& c : cases) {
    const std::string text = "Не удалось записать файл «" + c.path + "»: " + c.why;
    // The check alone and the full write must fail with the same text, so a caller can ask
    // beforehand and report what the write itself would say.
    EXPECT_THAT([&] { AtomicFile::check_target(c.path); }, ThrowsMessage<Error>(text));
    EXPECT_THAT([&] { write_through(c.path, "new"); }, ThrowsMessage<Error>(text));
  }
  EXPECT_EQ(text_of(dir.file("kept_ws2.bin")), "old");
  // "show_ws2.bin" here is the folder. No third name means the refused writes left no temporary
  // behind.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"kept_ws2.bin", "show_ws2.bin"}));
  // Windows by default will not delete a read-only file, so the permission is given back before
  // the folder is cleaned up.
  fs::permissions(dir.file("kept_ws2.bin"), fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace fseq2ws2::testing
