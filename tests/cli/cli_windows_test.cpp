// The console tool on Windows: a batch whose names Windows reads as one file, the program's
// manifest, a path longer than 260 characters, and Ctrl+C at any moment of a run.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_main.h"
#include "cli_runner.h"
#include "fseq2ws2/base/system.h"
#include "fseq_builder.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::wstring wide(const std::string& utf8) { return sys::to_path(utf8).native(); }

// The tool started as its own process, its standard output and error going to `log`.
class Tool {
 public:
  Tool(const std::vector<std::string>& args, const std::string& log) {
    std::wstring line = L"\"" + wide(FSEQ2WS2_CLI) + L"\"";
    for (const std::string& a : args) line += L" \"" + wide(a) + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    output_ = ::CreateFileW(wide(log).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                            CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = output_;
    si.hStdError = output_;
    started_ = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &si, &process_) != 0;
  }
  ~Tool() {
    if (started_) {
      if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
        ::TerminateProcess(process_.hProcess, 1);
      ::CloseHandle(process_.hThread);
      ::CloseHandle(process_.hProcess);
    }
    if (output_ != INVALID_HANDLE_VALUE) ::CloseHandle(output_);
  }
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  bool started() const { return started_; }
  // Waits until the tool has written something to `log` (or ended): by its first log line it
  // has set up its handlers.
  void wait_for_output(const std::string& log) const {
    std::error_code ec;
    while (std::filesystem::file_size(sys::to_path(log), ec) == 0 &&
           ::WaitForSingleObject(process_.hProcess, 1) == WAIT_TIMEOUT) {
    }
  }
  HANDLE process() const { return process_.hProcess; }
  // The exit status, or -1 when the process has not ended within `ms`.
  long long wait(DWORD ms) const {
    if (::WaitForSingleObject(process_.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  HANDLE output_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

std::string log_of(const std::string& path) {
  const Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

class CliWindowsTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string show = dir.file("show.fseq");
  void SetUp() override { write_file(show, make_fseq(30, 4, pattern_frames(30, 4))); }
};

TEST_F(CliWindowsTest, ABatchOfNamesWindowsReadsAsOneFileIsRefusedBeforeAnyRun) {
  write_file(dir.file("SHOW.bak"), make_fseq(30, 2, pattern_frames(30, 2)));
  for (const std::string& second : {dir.file("SHOW.bak"), show + "."}) {
    const CliResult r = cli({"--leds", "10", show, second});
    EXPECT_EQ(r.status, 2) << second;
    EXPECT_THAT(r.err, HasSubstr("Ошибка в параметрах: файлы «" + show + "» и «" + second +
                                 "» записали бы один и тот же файл «"))
        << second;
    EXPECT_EQ(r.out, "");
  }
  // A show named like the first run's output, but for the case of its letters.
  write_file(dir.file("SHOW_WS2.BIN"), make_fseq(30, 2, pattern_frames(30, 2)));
  const CliResult r = cli({"--leds", "10", show, dir.file("SHOW_WS2.BIN")});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("» был бы записан поверх входного файла «" +
                               dir.file("SHOW_WS2.BIN") + "»"));
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"SHOW.bak", "SHOW_WS2.BIN", "show.fseq"}));
}

TEST_F(CliWindowsTest, TheProgramTellsWindowsOfLongPathsUtf8AndItsSystems) {
  const HMODULE image = ::LoadLibraryExW(wide(FSEQ2WS2_CLI).c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  // Resource 1 of type 24: the manifest Windows reads when it starts the program.
  const HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest";
  const HGLOBAL loaded = ::LoadResource(image, found);
  const std::string manifest(static_cast<const char*>(::LockResource(loaded)),
                             ::SizeofResource(image, found));
  ::FreeLibrary(image);
  EXPECT_THAT(manifest, HasSubstr(">true</longPathAware>"));
  EXPECT_THAT(manifest, HasSubstr(">UTF-8</activeCodePage>"));
  EXPECT_THAT(manifest, HasSubstr("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
}

TEST_F(CliWindowsTest, AShowAtAPathLongerThan260CharactersConverts) {
  std::filesystem::path deep = dir.path();
  while (deep.native().size() < 300) deep /= L"папка_с_длинным_именем_для_проверки";
  // The test's own calls spell the path out for the system: this program has no manifest.
  const std::filesystem::path literal = L"\\\\?\\" + deep.native();
  std::error_code ec;
  std::filesystem::create_directories(literal, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string folder = sys::path_string(deep);
  const std::string long_show = folder + "\\шоу.fseq";
  ASSERT_GT(long_show.size(), 260u);
  write_file(sys::path_string(literal / L"шоу.fseq"), make_fseq(30, 4, pattern_frames(30, 4)));
  const Tool tool({"--leds", "10", "--segments", "4,6", long_show}, dir.file("log.txt"));
  ASSERT_TRUE(tool.started());
  EXPECT_EQ(tool.wait(60000), 0) << log_of(dir.file("log.txt"));
  EXPECT_EQ(read_ws2(sys::path_string(literal / L"шоу_c1.bin")).led_count, 4u);
  EXPECT_EQ(read_ws2(sys::path_string(literal / L"шоу_c2.bin")).led_count, 6u);
}

// Ctrl+C delivered as the console delivers it: a thread started in the process at CtrlRoutine,
// which calls the process's handlers in turn. Wine's kernelbase exports it (Windows' does not,
// and there the test skips). The interrupts are spread over a whole run from its first log line
// (the handler is set by then) to its end included, where the handler's work meets the process's
// own exit. Before that the process is still being loaded: Windows' own handler ends it, and
// Wine, ending the threads of a process it is still loading, can leave it hanging for good.
TEST_F(CliWindowsTest, CtrlCAtAnyMomentOfARunEndsItAndLeavesNoTemporaryAndNoTornFile) {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
  if (routine == nullptr) GTEST_SKIP() << "no CtrlRoutine to start in another process here";
  constexpr std::uint32_t leds = 3072, frames = 1500;
  const std::string big = dir.file("big.fseq");
  write_file(big, make_fseq(leds * 3, frames, pattern_frames(leds * 3, frames)));
  const std::string out = dir.file("big_ws2.bin");
  const std::uint64_t whole = 780 + std::uint64_t{leds} * frames;
  TempDir logs;
  const std::vector<std::string> args = {"--leds", std::to_string(leds), big};
  // How long a run takes from its first log line to its end, at its quickest of three.
  long long run_ms = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string log = logs.file("first" + std::to_string(i) + ".txt");
    const Tool tool(args, log);
    ASSERT_TRUE(tool.started());
    tool.wait_for_output(log);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(tool.wait(120000), 0) << log_of(log);
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    run_ms = i == 0 ? ms : std::min(run_ms, ms);
  }
  std::filesystem::remove(sys::to_path(out));
  std::cout << "one run: " << run_ms << " ms\n";
  constexpr int runs = 60;
  int interrupted = 0;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const std::string log = logs.file("run" + std::to_string(i) + ".txt");
    const Tool tool(args, log);
    ASSERT_TRUE(tool.started());
    tool.wait_for_output(log);
    ::Sleep(static_cast<DWORD>(run_ms * i / (runs - 1)));
    if (const HANDLE thread =
            ::CreateRemoteThread(tool.process(), nullptr, 0, routine,
                                 reinterpret_cast<void*>(CTRL_C_EVENT), 0, nullptr)) {
      ::CloseHandle(thread);
    }
    const long long status = tool.wait(30000);
    ASSERT_NE(status, -1) << "the run did not end";
    if (status == static_cast<long long>(STATUS_CONTROL_C_EXIT)) {
      ++interrupted;
      EXPECT_THAT(log_of(log),
                  HasSubstr("fseq2ws2: прервано (Ctrl+C), незаписанные файлы удалены"));
    } else {
      // Ended of itself, before the interrupt or just as it came: never an interrupt that
      // reports success.
      EXPECT_EQ(status, 0) << log_of(log);
      EXPECT_THAT(log_of(log), Not(HasSubstr("прервано")));
    }
    for (const std::string& name : names_in(dir.path()))
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    std::error_code ec;
    if (std::filesystem::exists(sys::to_path(out), ec)) {
      EXPECT_EQ(std::filesystem::file_size(sys::to_path(out)), whole);
      std::filesystem::remove(sys::to_path(out));
    }
  }
  std::cout << interrupted << " of " << runs << " runs interrupted\n";
  // The interrupts do reach the runs (the spread of the delays, not the speed of the machine,
  // sets how many).
  EXPECT_GE(interrupted, runs / 10);
}

}  // namespace
}  // namespace fseq2ws2::testing
