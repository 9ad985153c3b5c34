// On Windows: inputs that are not files, temporaries that a process's end takes with it, replaced
// outputs that keep their attributes or are refused, file names beyond the ANSI code page, names
// as Windows reads and compares them, and device names.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fseq2ws2/base/atomic_file.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/files.h"
#include "fseq2ws2/base/mapped_file.h"
#include "fseq2ws2/base/memory_budget.h"
#include "fseq2ws2/base/system.h"
#include "fseq_builder.h"
#include "system_helpers.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// The tests set up a state with direct Win32 calls (a pipe, a held handle, an attribute), run the
// portable helpers against it, and check the error text and what is left in the folder. Paths
// travel as UTF-8 strings and become UTF-16 only through sys::to_path, so the setup calls and the
// helpers see the same names. Handles opened here are closed by hand, and where a file is held
// open, its content is checked only after that. Failure texts are compared whole, path included.
std::wstring wide(const std::string& utf8) { return sys::to_path(utf8).native(); }

// For a missing file this returns INVALID_FILE_ATTRIBUTES, which has all bits set. A test for a
// set bit would then pass, so such a check needs other proof that the file exists.
DWORD attributes_of(const std::string& path) { return ::GetFileAttributesW(wide(path).c_str()); }

TEST(WindowsInputs, AFolderADeviceAndAPipeAreRefusedBeforeAnythingIsRead) {
  TempDir dir;
  // The process id keeps the pipe's name apart from that of another test run going on at the same
  // time.
  const std::string pipe_name =
      "\\\\.\\pipe\\fseq2ws2-test-" + std::to_string(::GetCurrentProcessId());
  // A pipe with a server that never writes: a read from it would wait for ever.
  const HANDLE server = ::CreateNamedPipeW(wide(pipe_name).c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const struct {
    std::string path;
    std::string what;
  } cases[] = {
      {.path = dir.path().string(), .what = "папка, а не файл"},
      {.path = "\\\\.\\NUL", .what = "символьное устройство, а не обычный файл"},
      {.path = pipe_name, .what = "именованный канал, а не обычный файл"},
  };
  // The message is compared in full for each kind, so a folder reported as a device, or the
  // reverse, fails too.
  for (const auto& c : cases) {
    EXPECT_THAT([&] { read_whole_file(c.path); },
                ThrowsMessage<Error>("Не удалось прочитать файл «" + c.path + "»: это " + c.what))
        << c.path;
  }
  ::CloseHandle(server);
}

TEST(WindowsTemporaries, AnUnpublishedTemporaryGoesWhenItsHandleCloses) {
  TempDir dir;
  sys::Temporary t = sys::create_temporary(dir.path().string(), "show_ws2.bin");
  ASSERT_TRUE(t.file.is_open()) << t.error;
  // write_all reports success as 0. The bytes make this a temporary with content, not merely an
  // empty file that was created.
  ASSERT_EQ(sys::write_all(t.file, Bytes(1000, 7)), 0);
  // While the handle is open the temporary is visible in the folder, so the empty listing further
  // down proves a removal.
  EXPECT_EQ(names_in(dir.path()).size(), 1u);
  // What the system does for a process that is killed: its handles are closed.
  t.file.close();
  EXPECT_TRUE(names_in(dir.path()).empty());
  // Discarding a temporary that has already vanished must be harmless, since the handle may close
  // before the clean-up runs.
  sys::discard(t);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WindowsReplacing, TheOldFileStaysUntilPublishedAndKeepsItsAttributes) {
  TempDir dir;
  const std::string path = dir.file("show_ws2.bin");
  write_file(path, std::string("old"));
  // The attribute is put on the old file. The replacement is new content under the same name, so
  // the attribute survives only if it is carried over.
  ASSERT_TRUE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
  {
    // The inner scope ends the AtomicFile before the folder is listed, so whatever its destructor
    // does has already happened by then.
    AtomicFile file(path);
    // The length 3 leaves out the literal's terminating zero.
    file.write(ByteView(reinterpret_cast<const std::uint8_t*>("new"), 3));
    // The bytes are written but not committed, so a reader of the path still gets the old content.
    EXPECT_EQ(text_of(path), "old");
    file.commit();
  }
  EXPECT_EQ(text_of(path), "new");
  EXPECT_NE(attributes_of(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"show_ws2.bin"});
  // A new file is not hidden, though its temporary was.
  write_through(dir.file("fresh_ws2.bin"), "fresh");
  // Carrying attributes over applies to replaced files only. With no old file to copy from, the
  // hidden flag must be cleared.
  EXPECT_EQ(attributes_of(dir.file("fresh_ws2.bin")) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(text_of(dir.file("fresh_ws2.bin")), "fresh");
}

TEST(WindowsReplacing, AFileHeldOpenByAnotherProgramIsSaidToBeBusyAndStays) {
  TempDir dir;
  const std::string path = dir.file("show_ws2.bin");
  write_file(path, std::string("old"));
  // As a player holds a file: open for reading, nobody may delete or rename it.
  const HANDLE held = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle does not share deletion, so the system refuses to replace the file. That refusal
  // has to reach the user as "busy" and not as a bare error code.
  EXPECT_THAT([&] { write_through(path, "new"); },
              ThrowsMessage<Error>("Не удалось записать файл «" + path +
                                   "»: файл занят другой программой"));
  ::CloseHandle(held);
  EXPECT_EQ(text_of(path), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"show_ws2.bin"});
}

TEST(WindowsNames, ACyrillicNameIsWrittenReadAndListedAsItIs) {
  TempDir dir;
  const std::string name = "шоу ёлка_ws2.bin";
  const std::string path = dir.file(name);
  // UTF-8 to UTF-16 and back must give the same bytes; a detour through the ANSI code page could
  // lose letters.
  EXPECT_EQ(sys::path_string(sys::to_path(path)), path);
  write_through(path, "ёлка");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
  const Bytes read = read_whole_file(path);
  EXPECT_EQ(std::string(read.begin(), read.end()), "ёлка");
  // Mapping is a second way of opening a file by name, so it is checked apart from
  // read_whole_file.
  const MappedFile mapped(path);
  EXPECT_EQ(std::string(mapped.bytes().begin(), mapped.bytes().end()), "ёлка");
  EXPECT_EQ(typed_path(" " + path + " "), path);
  // The system itself sees the name in UTF-16, not some code page's guess at the bytes.
  EXPECT_NE(attributes_of(path), INVALID_FILE_ATTRIBUTES);
  // The wide literal is encoded by the compiler and owes nothing to sys::to_path. It catches a
  // conversion that is wrong in the same way in both directions.
  EXPECT_NE(::GetFileAttributesW((dir.path() / L"шоу ёлка_ws2.bin").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsNames, OneFileUnderEveryNameWindowsReadsAsIt) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  write_file(dir.file("show_ws2.bin"), std::string("a"));
  write_file(dir.file("other_ws2.bin"), std::string("b"));
  // The folder was made as "sub" and is spelled "SUB" here, so the path differs in case as well as
  // in its detour through "..".
  const std::string up = dir.file("SUB") + "\\..\\";
  // Windows ignores case and drops dots and spaces at the end of a name, so "show_ws2.bin . ." is
  // "show_ws2.bin". The Cyrillic pair needs case folding beyond ASCII, and "new_ws2.bin2" guards
  // against matching by prefix.
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {.a = dir.file("show_ws2.bin"), .b = dir.file("SHOW_WS2.BIN"), .same = true},
      {.a = dir.file("show_ws2.bin"), .b = dir.file("show_ws2.bin."), .same = true},
      {.a = dir.file("show_ws2.bin"), .b = dir.file("show_ws2.bin . ."), .same = true},
      {.a = dir.file("show_ws2.bin"), .b = up + "Show_Ws2.Bin", .same = true},
      {.a = dir.file("show_ws2.bin"), .b = dir.file("other_ws2.bin"), .same = false},
      // Not there yet: the names, as Windows would read them to make the file.
      {.a = dir.file("new_ws2.bin"), .b = dir.file("NEW_ws2.bin"), .same = true},
      {.a = dir.file("new_ws2.bin"), .b = dir.file("new_ws2.bin. "), .same = true},
      {.a = dir.file("шоу_ws2.bin"), .b = up + "ШОУ_WS2.BIN", .same = true},
      {.a = dir.file("new_ws2.bin"), .b = dir.file("new_ws2.bin2"), .same = false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys::same_file(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(sys::same_file(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
  // Only the end of the last component is trimmed: "show.fseq . ." loses " . .", while the dot in
  // "dir.\" stays. ".." is a step and not a name to trim, and a path starting with "\\?\" is taken
  // literally, final dot included.
  const struct {
    std::string typed, read;
  } reads[] = {
      {.typed = "dir\\show.fseq.", .read = "dir\\show.fseq"},
      {.typed = "show.fseq . .", .read = "show.fseq"},
      {.typed = "dir.\\show.fseq", .read = "dir.\\show.fseq"},
      {.typed = "..", .read = ".."},
      {.typed = "\\\\?\\C:\\show.fseq.", .read = "\\\\?\\C:\\show.fseq."},
  };
  for (const auto& r : reads) EXPECT_EQ(sys::as_system_reads(r.typed), r.read) << r.typed;
}

TEST(WindowsNames, ADeviceNameIsNeitherReadNorWritten) {
  TempDir dir;
  // The part before the first dot decides, without regard to case or to spaces at its end: "LPT1
  // .fseq" gives LPT1 and "AUX.show.fseq" gives AUX. The superscript one in "COM¹" counts as a
  // digit.
  const char* devices[] = {"CON",        "con.fseq",      "NUL.txt", "Com1",           "com9.fseq",
                           "LPT1 .fseq", "AUX.show.fseq", "PRN.",    "COM\u00B9.fseq", "conout$"};
  // Near misses that are ordinary names: COM takes one digit from 1 to 9, so COM0 and COM10 fall
  // outside, and "icon" or "nul_ws2" merely contain a device's name.
  const char* files[] = {"CONSOLE.fseq", "COM0", "COM10.fseq", "LPT", "icon.fseq", "nul_ws2.bin"};
  // A non-null result marks a device. The folder in front does not turn the name into a file's.
  for (const char* name : devices) EXPECT_NE(sys::device_name(dir.file(name)), nullptr) << name;
  for (const char* name : files) EXPECT_EQ(sys::device_name(dir.file(name)), nullptr) << name;
  // Spelled out as a path the system takes literally, it is a file's name.
  EXPECT_EQ(sys::device_name("\\\\?\\" + dir.file("CON.fseq")), nullptr);

  const std::string what =
      "зарезервированное в Windows имя устройства (CON, PRN, AUX, NUL, COM1–COM9, LPT1–LPT9), а не "
      "файл";
  const std::string input = dir.file("CON.fseq");
  EXPECT_THAT([&] { read_whole_file(input); },
              ThrowsMessage<Error>("Не удалось прочитать файл «" + input + "»: это " + what));
  const std::string output = dir.file("COM1.bin");
  EXPECT_THAT([&] { write_through(output, "new"); },
              ThrowsMessage<Error>("Не удалось записать файл «" + output + "»: это " + what));
  // Neither attempt made a file, not even a temporary for the refused output.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WindowsReplacing, AFileHeldOpenEvenWithDeletionSharedIsSaidToBeBusyAndStays) {
  TempDir dir;
  const std::string path = dir.file("show_ws2.bin");
  write_file(path, std::string("old"));
  // As a viewer that lets others delete the file holds it: open, with every kind of sharing.
  const HANDLE held = ::CreateFileW(wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The error is caught instead of asserted on the spot, so the handle is closed before the
  // content is examined. An empty text stands for a write that succeeded.
  std::string failure;
  try {
    write_through(path, "new");
  } catch (const Error& e) {
    failure = e.what();
  }
  ::CloseHandle(held);
  // Where the system lets a file held so be replaced, it is replaced whole.
  if (failure.empty()) {
    EXPECT_EQ(text_of(path), "new");
  } else {
    // Where the system refuses, the wording must be the same as for a file held without shared
    // deletion.
    EXPECT_EQ(failure, "Не удалось записать файл «" + path + "»: файл занят другой программой");
    EXPECT_EQ(text_of(path), "old");
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"show_ws2.bin"});
}

TEST(WindowsReplacing, AReadOnlyFileIsRefusedAndStays) {
  TempDir dir;
  const std::string path = dir.file("show_ws2.bin");
  write_file(path, std::string("old"));
  // What "attrib +r" sets.
  ASSERT_TRUE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  // The refusal comes from the attribute alone, as nobody holds the file open, and must not be
  // reported as "busy".
  EXPECT_THAT([&] { write_through(path, "new"); },
              ThrowsMessage<Error>("Не удалось записать файл «" + path +
                                   "»: файл защищён от записи (только для чтения)"));
  EXPECT_EQ(text_of(path), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"show_ws2.bin"});
  ::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsMemory, TheMemoryLeftIsNoMoreThanTheMachineHas) {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the structure's size is filled in before the call.
  status.dwLength = sizeof status;
  ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
  const std::uint64_t left = available_memory_bytes();
  EXPECT_GT(left, 0u);
  // The bound is the total and not the free memory, because the free amount can change between the
  // two calls.
  EXPECT_LE(left, status.ullTotalPhys);
}

}  // namespace
}  // namespace fseq2ws2::testing
