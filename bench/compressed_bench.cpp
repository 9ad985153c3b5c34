// Compressed input against its uncompressed twin: a generated show of 3072 LEDs x 6000 frames
// (about 55 MB of channel data) written once plain and once zstd-compressed the way xLights
// lays blocks out. Times decode_fseq alone and the whole conversion on each, and the peak
// memory of each. Every case runs in a fresh process (this program started again with
// --case), so one case's memory never counts towards another's peak.
//
//   compressed_bench [--frames N] [--repeat N] [--tiny]   (--tiny: 60 frames, each case once, to
//   see that the bench still runs; its figures mean nothing)
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "fseq2ws2/base/files.h"
#include "fseq2ws2/conversion/host.h"
#include "fseq2ws2/conversion/run.h"
#include "fseq2ws2/formats/fseq_decompress.h"
#include "fseq2ws2/formats/fseq_reader.h"
#include "fseq_builder.h"
#include "synthetic_show.h"

using namespace fseq2ws2;
using namespace fseq2ws2::bench;

namespace {

constexpr std::uint32_t leds = 3072;

void put_u32(std::vector<std::uint8_t>& b, std::size_t pos, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// xLights' layout: a first block of 10 frames (so players start fast), then equal blocks, at
// most 255 in all, each one zstd frame written by a stream (so no content size in its header).
void write_compressed_fseq(const std::string& path, std::uint32_t channels, std::uint32_t frames,
                           const std::vector<std::uint8_t>& data) {
  std::vector<std::uint32_t> starts = {0};
  const std::uint32_t per_block = std::max<std::uint32_t>(10, (frames + 253) / 254);
  for (std::uint32_t f = 10; f < frames; f += per_block) starts.push_back(f);
  const std::size_t index_end = 32 + 8 * starts.size();
  const std::size_t data_offset = (index_end + 3) / 4 * 4;
  std::vector<std::uint8_t> file(data_offset, 0);
  std::memcpy(file.data(), "PSEQ", 4);
  file[4] = static_cast<std::uint8_t>(data_offset),
  file[5] = static_cast<std::uint8_t>(data_offset >> 8);
  file[6] = 2, file[7] = 2;
  file[8] = static_cast<std::uint8_t>(index_end),
  file[9] = static_cast<std::uint8_t>(index_end >> 8);
  put_u32(file, 10, channels);
  put_u32(file, 14, frames);
  file[18] = 25;
  file[20] = 1;  // zstd
  file[21] = static_cast<std::uint8_t>(starts.size());

  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);  // xLights' default level
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t from = std::size_t{starts[i]} * channels;
    const std::size_t to =
        i + 1 < starts.size() ? std::size_t{starts[i + 1]} * channels : data.size();
    std::vector<std::uint8_t> block(ZSTD_compressBound(to - from));
    const std::size_t got =
        ZSTD_compress2(cctx, block.data(), block.size(), data.data() + from, to - from);
    if (ZSTD_isError(got)) {
      std::fprintf(stderr, "zstd: %s\n", ZSTD_getErrorName(got));
      std::exit(1);
    }
    put_u32(file, 32 + 8 * i, starts[i]);
    put_u32(file, 32 + 8 * i + 4, static_cast<std::uint32_t>(got));
    file.insert(file.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
  }
  ZSTD_freeCCtx(cctx);
  write_bytes(path, file.data(), file.size());
}

// A host that answers the settings and keeps quiet, remembering only whether the run failed.
class QuietHost : public Host {
 public:
  explicit QuietHost(std::string path) {
    settings_.fseq_path = std::move(path);
    settings_.num_leds = std::to_string(leds);
  }
  Settings read_settings() override { return settings_; }
  void clear_log() override {}
  void log_msg(std::string_view) override {}
  void set_progress_maximum(std::int64_t) override {}
  void set_progress_value(std::int64_t) override {}
  void refresh() override {}
  void show_error(std::string_view, std::string_view text) override {
    failed = true;
    std::fprintf(stderr, "run failed: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  void show_warning(std::string_view, std::string_view) override {}
  void show_info(std::string_view, std::string_view) override {}
  bool failed = false;

 private:
  Settings settings_;
};

long vm_hwm_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The child's side: one case, timed inside, its figures on standard output.
int run_case(const std::string& what, const std::string& path, bool one_core) {
  if (one_core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    sched_setaffinity(0, sizeof set, &set);
  }
  double seconds = 0;
  if (what == "decode") {
    Bytes data = read_whole_file(path);
    seconds = time_once([&] { data = decode_fseq(std::move(data)); });
  } else {
    QuietHost host(path);
    std::ostringstream trace;
    seconds = time_once([&] { convert(host, nullptr, trace); });
    if (host.failed) return 1;
  }
  std::printf("%.6f %ld\n", seconds, vm_hwm_kib());
  return 0;
}

struct Figures {
  double seconds = 0;
  long peak_kib = 0;
};

// Starts this program again for one case and reads its figures; best time of `repeat` runs.
Figures measure(const std::string& what, const std::string& path, int repeat,
                bool one_core = false) {
  Figures best;
  for (int r = 0; r < repeat; ++r) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execl("/proc/self/exe", "compressed_bench", "--case", what.c_str(), path.c_str(),
              one_core ? "1" : "0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Figures f;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "%lf %ld", &f.seconds, &f.peak_kib) != 2) {
      std::fprintf(stderr, "case %s %s failed\n", what.c_str(), path.c_str());
      std::exit(1);
    }
    if (r == 0 || f.seconds < best.seconds) best = f;
  }
  return best;
}

bool same_file(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(fa), {}) ==
         std::string(std::istreambuf_iterator<char>(fb), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && !std::strcmp(argv[1], "--case"))
    return run_case(argv[2], argv[3], argv[4][0] == '1');

  std::uint32_t frames = 6000;
  int repeat = 3;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = std::stoul(argv[++i]);
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeat = std::stoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--tiny"))
      frames = 60, repeat = 1;
  }
  const std::string dir = bench_dir();
  const std::string plain = dir + "/twin_plain.fseq", packed = dir + "/twin_zstd.fseq";
  {
    const std::vector<std::uint8_t> show = make_show_frames(leds, frames, 1);
    testing::write_fseq(plain, leds * 3, frames, show);
    write_compressed_fseq(packed, leds * 3, frames, show);
  }
  std::ifstream pf(plain, std::ios::binary | std::ios::ate),
      zf(packed, std::ios::binary | std::ios::ate);
  const double plain_mb = static_cast<double>(pf.tellg()) / 1e6;
  const double packed_mb = static_cast<double>(zf.tellg()) / 1e6;
  std::printf("compressed input: %u LEDs x %u frames, plain %.1f MB, zstd %.1f MB (%u threads)\n",
              leds, frames, plain_mb, packed_mb, std::max(1u, std::thread::hardware_concurrency()));

  const Figures dec = measure("decode", packed, repeat);
  const Figures dec1 = measure("decode", packed, repeat, true);
  const Figures pass = measure("decode", plain, repeat);
  std::printf("  decode_fseq, zstd              %7.3f s   peak %6.1f MB\n", dec.seconds,
              dec.peak_kib / 1024.0);
  std::printf("  decode_fseq, zstd, one core    %7.3f s   peak %6.1f MB\n", dec1.seconds,
              dec1.peak_kib / 1024.0);
  std::printf("  decode_fseq, plain (no-op)     %7.3f s   peak %6.1f MB\n", pass.seconds,
              pass.peak_kib / 1024.0);

  const Figures run_plain = measure("convert", plain, repeat);
  const Figures run_packed = measure("convert", packed, repeat);
  std::printf("  whole run, plain               %7.3f s   peak %6.1f MB\n", run_plain.seconds,
              run_plain.peak_kib / 1024.0);
  std::printf("  whole run, zstd                %7.3f s   peak %6.1f MB\n", run_packed.seconds,
              run_packed.peak_kib / 1024.0);
  std::printf("  ratio zstd / plain             %7.2f x   (target <= 1.5)\n",
              run_packed.seconds / run_plain.seconds);
  std::printf("  peak memory zstd - plain       %+7.1f MB\n",
              (run_packed.peak_kib - run_plain.peak_kib) / 1024.0);
  const bool same = same_file(dir + "/twin_plain_ws2.bin", dir + "/twin_zstd_ws2.bin");
  std::printf("  WS2 files identical            %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
