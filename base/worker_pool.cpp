#include "fseq2ws2/base/worker_pool.h"

#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif

namespace fseq2ws2 {

unsigned usable_cores() {
  static const unsigned cores = [] {
    unsigned n = std::thread::hardware_concurrency();
#if defined(__linux__)
    // Oversubscribing a narrowed mask would only make the threads queue for the same cores.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
      const int allowed = CPU_COUNT(&mask);
      if (allowed > 0 && (n == 0 || static_cast<unsigned>(allowed) < n)) {
        n = static_cast<unsigned>(allowed);
      }
    }
#endif
    return n == 0 ? 1u : n;
  }();
  return cores;
}

WorkerPool::WorkerPool(unsigned workers) {
  // Reserved first, so that no allocation can fail once a thread runs.
  threads_.reserve(workers);
  for (unsigned w = 1; w < workers; ++w) {
    try {
      threads_.emplace_back([this, w] { serve(w); });
    } catch (const std::system_error&) {
      break;  // fewer hands; every chunk still gets done
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::work(unsigned worker) {
  try {
    for (std::size_t c = next_.fetch_add(1); c < chunks_; c = next_.fetch_add(1)) {
      trampoline_(fn_, c, worker);
    }
  } catch (...) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!failure_) failure_ = std::current_exception();
    next_.store(chunks_);
  }
}

void WorkerPool::serve(unsigned worker) {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    // A job for fewer workers than the pool leaves the others asleep until the next one.
    if (worker >= limit_) continue;
    guard.unlock();
    work(worker);
    guard.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

void WorkerPool::dispatch(std::size_t chunks, unsigned limit, void* fn, Trampoline trampoline) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    fn_ = fn;
    trampoline_ = trampoline;
    chunks_ = chunks;
    limit_ = limit;
    next_.store(0);
    failure_ = nullptr;
    busy_ = limit - 1;
    ++generation_;
  }
  wake_.notify_all();
  work(0);
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> guard(lock_);
    done_.wait(guard, [&] { return busy_ == 0; });
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace fseq2ws2
