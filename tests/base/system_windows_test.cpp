// On Windows: inputs that are not files, temporaries that a process's end takes with it, replaced
// outputs that keep their attributes, and file names beyond the ANSI code page.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "error.h"
#include "files.h"
#include "fseq_builder.h"
#include "mapped_file.h"
#include "memory_budget.h"
#include "system.h"
#include "system_helpers.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

std::wstring wide(const std::string& utf8) { return sys::to_path(utf8).native(); }

DWORD attributes_of(const std::string& path) { return ::GetFileAttributesW(wide(path).c_str()); }

TEST(WindowsInputs, AFolderADeviceAndAPipeAreRefusedBeforeAnythingIsRead) {
  TempDir dir;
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
      {.path = "NUL", .what = "символьное устройство, а не обычный файл"},
      {.path = pipe_name, .what = "именованный канал, а не обычный файл"},
  };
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
  ASSERT_EQ(sys::write_all(t.file, Bytes(1000, 7)), 0);
  EXPECT_EQ(names_in(dir.path()).size(), 1u);
  // What the system does for a process that is killed: its handles are closed.
  t.file.close();
  EXPECT_TRUE(names_in(dir.path()).empty());
  sys::discard(t);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WindowsReplacing, TheOldFileStaysUntilPublishedAndKeepsItsAttributes) {
  TempDir dir;
  const std::string path = dir.file("show_ws2.bin");
  write_file(path, std::string("old"));
  ASSERT_TRUE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
  {
    AtomicFile file(path);
    file.write(ByteView(reinterpret_cast<const std::uint8_t*>("new"), 3));
    EXPECT_EQ(text_of(path), "old");
    file.commit();
  }
  EXPECT_EQ(text_of(path), "new");
  EXPECT_NE(attributes_of(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"show_ws2.bin"});
  // A new file is not hidden, though its temporary was.
  write_through(dir.file("fresh_ws2.bin"), "fresh");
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
  EXPECT_EQ(sys::path_string(sys::to_path(path)), path);
  write_through(path, "ёлка");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
  const Bytes read = read_whole_file(path);
  EXPECT_EQ(std::string(read.begin(), read.end()), "ёлка");
  const MappedFile mapped(path);
  EXPECT_EQ(std::string(mapped.bytes().begin(), mapped.bytes().end()), "ёлка");
  EXPECT_EQ(typed_path(" " + path + " "), path);
  // The system itself sees the name in UTF-16, not some code page's guess at the bytes.
  EXPECT_NE(attributes_of(path), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(::GetFileAttributesW((dir.path() / L"шоу ёлка_ws2.bin").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsMemory, TheMemoryLeftIsNoMoreThanTheMachineHas) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
  const std::uint64_t left = available_memory_bytes();
  EXPECT_GT(left, 0u);
  EXPECT_LE(left, status.ullTotalPhys);
}

}  // namespace
}  // namespace fseq2ws2::testing
