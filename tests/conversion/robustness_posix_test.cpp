// Whole runs at the machine's limits, where only POSIX can set them up: a folder that runs out of
// space while the output is written (a small tmpfs), and runs whose frames do not fit the memory
// the process may take (an address-space limit in a forked child).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fseq2ws2/conversion/run.h"
#include "fseq_builder.h"
#include "fseq_compress.h"
#include "recording_host.h"
#include "sanitizers.h"

namespace fseq2ws2::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

void run(RecordingHost& host) {
  std::ostringstream trace;
  convert(host, nullptr, trace);
}

// A tmpfs of the given size mounted on a fresh folder for the length of a test; `mounted()` is
// false (with the reason) where mounting is not permitted, as for users other than root.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& size) : point_(dir_.path() / "disk") {
    std::filesystem::create_directory(point_);
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      reason_ = std::strerror(errno);
    }
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  std::string file(const std::string& name) const { return (point_ / name).string(); }
  const std::filesystem::path& path() const { return point_; }

 private:
  TempDir dir_;
  std::filesystem::path point_;
  bool mounted_ = false;
  std::string reason_;
};

TEST(OutOfSpace, RunWhoseOutputDoesNotFitKeepsTheOldFileAndLeavesNoTemporary) {
  // The headers announce 500 or 1800 frames but store 2: the inputs are small, the outputs are
  // 780 + 100 LEDs x 500 frames = 50,780 bytes and 780 + 3000 LEDs x 1800 frames, about 5.2 MB,
  // and both fit their disk when the run starts. Another program then fills the disk while the
  // frames are read, leaving too little for the first part of the indices on the first disk, and
  // room for the first part (4 MB) but not the second on the second.
  const struct {
    const char* disk;
    int channels, frames;
    const char* leds;
    std::uint64_t left;  // bytes left free once the disk is filled
  } cases[] = {
      {.disk = "64k", .channels = 300, .frames = 500, .leds = "100", .left = 8 << 10},
      {.disk = "6m", .channels = 9000, .frames = 1800, .leds = "3000", .left = 4500 << 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disk);
    SmallTmpfs disk(c.disk);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.reason();
    const std::string fseq = disk.file("show.fseq");
    write_file(fseq, make_fseq(c.channels, c.frames, pattern_frames(c.channels, 2)));
    const std::string out = disk.file("show_ws2.bin");
    const std::string old_text = "the good old file";
    write_file(out, old_text);

    RecordingHost h = host_for(fseq, c.leds);
    const std::string filler = disk.file("filler");
    h.on_event = [&](const Event& e) {
      if (e.kind != Event::log || !e.text.starts_with("💾")) return;
      const std::uint64_t available = std::filesystem::space(disk.path()).available;
      ASSERT_GT(available, c.left);
      write_file(filler, Bytes(available - c.left, 1));
    };
    run(h);
    std::filesystem::remove(filler);

    const std::string message =
        "Не удалось записать файл «" + out + "»: на диске нет свободного места";
    EXPECT_EQ(h.log_lines().back(), "\n❌ ОШИБКА: " + message);
    ASSERT_FALSE(h.boxes().empty());
    EXPECT_EQ(h.boxes().back().title, "Ошибка конвертации");
    EXPECT_EQ(h.boxes().back().text, message);
    EXPECT_EQ(h.last_progress_value(), 0);
    for (const auto& line : h.log_lines()) EXPECT_THAT(line, Not(HasSubstr("Готово")));
    EXPECT_EQ(read_file(out), Bytes(old_text.begin(), old_text.end()));
    EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"show.fseq", "show_ws2.bin"}));

    // The same disk takes a run that fits: the failure was the space, and the old file is then
    // replaced by the complete new one.
    RecordingHost fits = host_for(fseq, c.leds, "20");
    run(fits);
    EXPECT_EQ(fits.boxes().back().title, "Успех");
    const Ws2File w = read_ws2(out);
    EXPECT_EQ(w.led_count, static_cast<std::uint32_t>(std::stoi(c.leds)));
    EXPECT_EQ(w.frame_count, 20u);
    EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"show.fseq", "show_ws2.bin"}));
  }
}

TEST(OutOfSpace, RunWhoseOutputCannotFitTheDiskStopsBeforeWriting) {
  // 780 + 100 LEDs x 1000 frames = 100,780 bytes, more than the whole disk: refused before a
  // byte is written, the old file kept.
  SmallTmpfs disk("64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.reason();
  const std::string fseq = disk.file("show.fseq");
  write_file(fseq, make_fseq(300, 1000, pattern_frames(300, 2)));
  const std::string out = disk.file("show_ws2.bin");
  write_file(out, std::string("old"));
  RecordingHost h = host_for(fseq, "100");
  run(h);
  ASSERT_FALSE(h.boxes().empty());
  EXPECT_EQ(h.boxes().back().title, "Ошибка конвертации");
  EXPECT_THAT(h.boxes().back().text,
              StartsWith("Недостаточно места на диске: для 1000 кадров × 100 диодов нужно около 1 "
                         "МБ, а свободно около 0 МБ."));
  EXPECT_EQ(h.log_lines().back(), "\n❌ ОШИБКА: " + h.boxes().back().text);
  for (const auto& line : h.log_lines()) EXPECT_THAT(line, Not(HasSubstr("Сегмент")));
  EXPECT_EQ(read_file(out), Bytes({'o', 'l', 'd'}));
  EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"show.fseq", "show_ws2.bin"}));
}

// What a run in a child process showed: its last log line, its last box and its last progress
// value, or how the child died.
struct ChildRun {
  bool exited = false;
  int signal = 0;
  std::string last_log, box_title, box_text;
  long long progress = -1;
};

// Runs the conversion in a forked child, under an address-space limit of `headroom` bytes beyond
// what the child already uses when `headroom` is not 0. The child writes what it saw to a pipe,
// so that no allocation of the run can touch the test process.
ChildRun run_in_child(const std::string& fseq, const std::string& leds, std::uint64_t headroom) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (headroom != 0) {
      std::ifstream statm("/proc/self/statm");
      std::uint64_t pages = 0;
      statm >> pages;
      const rlimit limit{pages * 4096 + headroom, pages * 4096 + headroom};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    }
    RecordingHost h = host_for(fseq, leds);
    run(h);
    std::string report;
    const auto boxes = h.boxes();
    report += (h.log_lines().empty() ? std::string() : h.log_lines().back()) + '\0';
    report += (boxes.empty() ? std::string() : boxes.back().title) + '\0';
    report += (boxes.empty() ? std::string() : boxes.back().text) + '\0';
    report += std::to_string(h.last_progress_value());
    const char* p = report.data();
    std::size_t n = report.size();
    while (n > 0) {
      const ssize_t w = ::write(fds[1], p, n);
      if (w <= 0) ::_exit(4);
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got <= 0) break;
    report.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ChildRun r;
  r.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= report.size(); ++i) {
    if (i == report.size() || report[i] == '\0') {
      parts.push_back(report.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() == 4) {
    r.last_log = parts[0];
    r.box_title = parts[1];
    r.box_text = parts[2];
    r.progress = std::stoll(parts[3]);
  }
  return r;
}

// An address-space limit cannot be combined with AddressSanitizer, whose shadow memory alone is
// far larger than any such limit.
constexpr bool address_limits_work = !under_asan;

// Room for the test binary's own growth, the run's threads and a few small frames; far too
// little for hundreds of megabytes of frames.
constexpr std::uint64_t headroom = 512ull << 20;

TEST(MemoryBounds, HeaderDeclaringFourBillionFramesFailsBeforeAnyAllocation) {
  TempDir dir;
  const std::string fseq = dir.file("huge.fseq");
  Bytes file = make_fseq(9216, 2, pattern_frames(9216, 2));
  file[14] = file[15] = file[16] = file[17] = 0xff;  // 4,294,967,295 frames
  write_file(fseq, file);
  // The frames the file lacks are black, and their 12 TB of indices fit no disk: the check made
  // before anything is written says so. The limit keeps a run that held its frames from
  // reaching for the machine's memory (it cannot be set under the address sanitizer).
  const ChildRun r = run_in_child(fseq, "3072", address_limits_work ? headroom : 0);
  ASSERT_TRUE(r.exited) << "child died by signal " << r.signal;
  const std::string prefix =
      "Недостаточно места на диске: для 4294967295 кадров × 3072 диодов нужно около ";
  EXPECT_THAT(r.box_text, StartsWith(prefix));
  EXPECT_THAT(r.box_text, HasSubstr("Укажите меньше кадров или разделите анимацию на части."));
  EXPECT_EQ(r.box_title, "Ошибка конвертации");
  EXPECT_EQ(r.last_log, "\n❌ ОШИБКА: " + r.box_text);
  EXPECT_EQ(r.progress, 0);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"huge.fseq"});
}

TEST(MemoryBounds, FramesBeyondTheMemoryAllowedAreReadPartByPart) {
  if (!address_limits_work)
    GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
  TempDir dir;
  // 3072 LEDs x 60,000 frames are 553 MB of frames, beyond the limit; the file itself stores two.
  // The run never holds them all, so it converts within the limit.
  const std::string big = dir.file("big.fseq");
  write_file(big, make_fseq(9216, 60000, pattern_frames(9216, 2)));
  const ChildRun r = run_in_child(big, "3072", headroom);
  ASSERT_TRUE(r.exited) << "child died by signal " << r.signal;
  EXPECT_EQ(r.box_title, "Успех") << r.box_text;
  EXPECT_EQ(std::filesystem::file_size(dir.file("big_ws2.bin")), 780u + 3072u * 60000u);

  // One compressed frame of 400 million channels has to be decoded whole to be read, and that is
  // beyond the limit: the check before the frames are read ends the run in the failure path.
  const std::string wide = dir.file("wide.fseq");
  write_file(wide, make_compressed_fseq(400000000, 1, pattern_frames(1000, 1), {}));
  const ChildRun w = run_in_child(wide, "3072", headroom);
  ASSERT_TRUE(w.exited) << "child died by signal " << w.signal;
  EXPECT_EQ(w.box_title, "Ошибка конвертации");
  EXPECT_THAT(w.box_text, StartsWith("Недостаточно памяти: для кадра из 400000000 каналов нужно"));
  EXPECT_EQ(w.last_log, "\n❌ ОШИБКА: " + w.box_text);
  EXPECT_EQ(w.progress, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("wide_ws2.bin")));
}

}  // namespace
}  // namespace fseq2ws2::testing
