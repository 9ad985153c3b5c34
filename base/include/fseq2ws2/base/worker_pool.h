#pragma once
// Worker threads for the heavy loops of a run (frame extraction, the quantiser's stages). One
// pool lives for one such computation: its threads start once and are joined before the
// computation returns, since starting threads afresh for each of the many short parallel steps
// (a median-cut split takes a millisecond) would cost more than the steps. Work is cut into
// numbered chunks whose layout depends only on the data, and every stage combines per-chunk or
// per-worker results with integer arithmetic, so the result is the same on one core as on sixteen.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace fseq2ws2 {

// Cores this process may run on: std::thread::hardware_concurrency, narrowed to the CPU
// affinity mask where the system has one (taskset, container limits), never below one.
unsigned usable_cores();

// Threads worth using for `items` units of work when each thread should get at least
// `min_items` of them; never more than the machine has, never fewer than one.
inline unsigned worker_count(std::size_t items, std::size_t min_items) {
  const unsigned hardware = usable_cores();
  const std::size_t wanted = min_items == 0 ? hardware : items / min_items;
  return static_cast<unsigned>(std::clamp<std::size_t>(wanted, 1, hardware));
}

class WorkerPool {
 public:
  // `workers` counts the calling thread, so 1 starts no thread at all. If the system refuses
  // a thread the pool simply has fewer.
  explicit WorkerPool(unsigned workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // Calls fn(chunk) - or fn(chunk, worker), worker below `limit`, for scratch space of its own -
  // once for every chunk in [0, chunks), on at most `limit` workers, the caller among them, and
  // returns when all are done; the first exception thrown by fn is rethrown then. With a limit
  // of 1, or one chunk, it runs inline on the caller and touches no thread: that is the only
  // way to call it from inside fn.
  template <class Fn>
  void run(std::size_t chunks, unsigned limit, Fn&& fn) {
    auto call = [&fn](std::size_t chunk, unsigned worker) {
      if constexpr (std::is_invocable_v<Fn&, std::size_t, unsigned>) {
        fn(chunk, worker);
      } else {
        fn(chunk);
      }
    };
    limit = static_cast<unsigned>(std::min<std::size_t>({limit, size(), chunks}));
    if (limit <= 1) {
      for (std::size_t c = 0; c < chunks; ++c) call(c, 0);
      return;
    }
    dispatch(chunks, limit, &call, [](void* f, std::size_t chunk, unsigned worker) {
      (*static_cast<decltype(call)*>(f))(chunk, worker);
    });
  }

 private:
  using Trampoline = void (*)(void*, std::size_t, unsigned);
  void dispatch(std::size_t chunks, unsigned limit, void* fn, Trampoline trampoline);
  void work(unsigned worker);
  void serve(unsigned worker);

  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // Guarded by lock_: the job number, the stop request, and the workers of the current job
  // not yet done with it. Workers sleep between jobs rather than spin: on a busy machine a
  // spinning thread takes the core that the thread it waits for needs.
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  unsigned busy_ = 0;
  // The job in progress.
  void* fn_ = nullptr;
  Trampoline trampoline_ = nullptr;
  std::size_t chunks_ = 0;
  unsigned limit_ = 0;
  std::atomic<std::size_t> next_{0};
  std::exception_ptr failure_;
};

}  // namespace fseq2ws2
