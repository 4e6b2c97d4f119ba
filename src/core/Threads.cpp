/*
 * Cuts loops into chunks and runs them on a pool whose caller works along with its workers.
 * ParallelFor and ParallelSum cut the range with TChunks and pass one task per chunk to RunTasks,
 * which calls them in order or through TThreadPool::Run. Run deals the calls out over the slots,
 * publishes the loop by storing its number in loop_, works on it and waits until done_ reaches the
 * count. Workers watch loop_ and claim calls from the slots by compare and swap.
 */
#include "core/Threads.h"

#include <algorithm>
#include <chrono>

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace palvane {
namespace {

// A worker that finds no loop waits this long on the CPU before it sleeps: the loops of one
// Krylov iteration follow each other within microseconds, and waking a sleeping thread costs
// about as much as a chunk.
constexpr std::chrono::microseconds kSpinTime{200};

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

TChunks::TChunks(std::size_t n, std::size_t grain) : N(n) {
  const std::size_t size = std::max<std::size_t>(grain, 1);
  // Rounds up: n = 1000 with a grain of 512 gives 2 chunks, which begin at 0 and 500. The lower
  // bound keeps Begin from dividing by 0 when n is 0.
  Count = std::clamp<std::size_t>((n + size - 1) / size, 1, kMostChunks);
}

TThreadPool::TThreadPool(int threads) : slots_(static_cast<std::size_t>(std::max(threads, 1))) {
  const int workers = std::max(threads, 1) - 1;
  workers_.reserve(static_cast<std::size_t>(workers));
  // The threads start in the body, when every member they use has been constructed.
  for (int k = 1; k <= workers; ++k) workers_.emplace_back([this, k] { WorkerLoop(static_cast<std::size_t>(k)); });
}

TThreadPool::~TThreadPool() {
  // Set before loop_ moves on, so that a worker that sees the new number sees the stop as well.
  stop_.store(true, std::memory_order_release);
  loop_.fetch_add(1, std::memory_order_acq_rel);  // wakes every worker
  loop_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TThreadPool::WorkOnSlot(std::uint64_t loop, TSlot& slot) {
  std::uint64_t seen = slot.Word.load(std::memory_order_acquire);
  for (;;) {
    if ((seen >> (2 * kIndexBits)) != loop || (seen & kIndexMask) >= ((seen >> kIndexBits) & kIndexMask)) return;
    // Adding 1 advances only the next call, which stays at or below the end and so never carries
    // into the bits above. On failure seen is reloaded and checked again, as another thread may
    // have taken the call.
    if (!slot.Word.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    // The call is claimed: the loop cannot end before it returns, so its task is still in place.
    try {
      (*task_.load(std::memory_order_relaxed))(static_cast<std::size_t>(seen & kIndexMask));
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    // Counts a call that threw too, or Run would wait for it forever.
    done_.fetch_add(1, std::memory_order_acq_rel);
    seen = slot.Word.load(std::memory_order_acquire);
  }
}

void TThreadPool::WorkOn(std::uint64_t loop, std::size_t self) {
  for (std::size_t k = 0; k < slots_.size(); ++k) WorkOnSlot(loop, slots_[(self + k) % slots_.size()]);
}

void TThreadPool::WorkerLoop(std::size_t self) {
  std::uint64_t seen = 0;
  for (;;) {
    // Nothing to claim until a new loop starts (or the pool ends).
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (int spin = 1; loop_.load(std::memory_order_acquire) == seen; ++spin) {
      Pause();
      if (spin % 64 == 0 && std::chrono::steady_clock::now() > until) loop_.wait(seen, std::memory_order_acquire);
    }
    // May skip numbers: a loop that the others finished meanwhile needs nothing from this worker.
    seen = loop_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_acquire)) return;
    WorkOn(seen, self);
  }
}

void TThreadPool::Run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (workers_.empty() || count <= 1) {
    for (std::size_t k = 0; k < count; ++k) task(k);
    return;
  }
  if (count > kIndexMask) {  // more calls than a slot counts: in rounds
    for (std::size_t first = 0; first < count; first += kIndexMask)
      Run(std::min<std::size_t>(kIndexMask, count - first), [&](std::size_t k) { task(first + k); });
    return;
  }
  const std::uint64_t loop = loop_.load(std::memory_order_relaxed) + 1;
  const std::size_t threads = slots_.size();
  for (std::size_t t = 0; t < threads; ++t) {
    // Shares differ by at most one call: 10 calls on 4 threads are split at 0, 2, 5, 7 and 10.
    const std::uint64_t first = count * t / threads, end = count * (t + 1) / threads;
    slots_[t].Word.store((loop << (2 * kIndexBits)) | (end << kIndexBits) | first, std::memory_order_relaxed);
  }
  task_.store(&task, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
  // The release makes the slots, the task and the zeroed count visible to a worker that acquires
  // the new number, so it has to come after them.
  loop_.store(loop, std::memory_order_release);
  loop_.notify_all();
  WorkOn(loop, 0);
  while (done_.load(std::memory_order_acquire) < count) Pause();
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(failureMutex_);
    // The swap also empties failure_ for the next loop.
    failure.swap(failure_);
  }
  if (failure) std::rethrow_exception(failure);
}

int DefaultThreadCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = 0;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) cores = CPU_COUNT(&set);
  // Taken when the affinity call gives no count; it may return 0 itself, which the clamp raises to
  // 1.
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, 8);
}

void RunTasks(TThreadPool* pool, std::size_t count, const std::function<void(std::size_t)>& task) {
  if (pool == nullptr) {
    for (std::size_t k = 0; k < count; ++k) task(k);
  } else {
    pool->Run(count, task);
  }
}

void ParallelFor(TThreadPool* pool, std::size_t n, const std::function<void(std::size_t, std::size_t)>& body,
                 std::size_t grain) {
  // An empty range still counts as one chunk, so without this line body would be called with (0,
  // 0).
  if (n == 0) return;
  const TChunks chunks(n, grain);
  RunTasks(pool, chunks.Count, [&](std::size_t k) { body(chunks.Begin(k), chunks.Begin(k + 1)); });
}

double ParallelSum(TThreadPool* pool, std::size_t n, const std::function<double(std::size_t, std::size_t)>& body,
                   std::size_t grain) {
  if (n == 0) return 0.0;
  const TChunks chunks(n, grain);
  // One partial sum per chunk, each on its own cache line so that the threads do not share one.
  struct alignas(64) TPartial {
    double Sum = 0.0;
  };
  TPartial partials[kMostChunks];
  RunTasks(pool, chunks.Count, [&](std::size_t k) { partials[k].Sum = body(chunks.Begin(k), chunks.Begin(k + 1)); });
  double sum = 0.0;
  for (std::size_t k = 0; k < chunks.Count; ++k) sum += partials[k].Sum;
  return sum;
}

void ParallelForRows(TThreadPool* pool, int rows, int cellsPerRow, const std::function<void(int)>& body) {
  const std::size_t cells = static_cast<std::size_t>(std::max(cellsPerRow, 1));
  // Rows of 100 cells give a grain of 2 rows; for rows of more than 256 cells the division gives
  // 0, which is raised to 1.
  const std::size_t grain = std::max<std::size_t>(1, kDefaultGrain / 2 / cells);
  ParallelFor(pool, static_cast<std::size_t>(std::max(rows, 0)), [&](std::size_t first, std::size_t last) {
    for (std::size_t r = first; r < last; ++r) body(static_cast<int>(r) + 1);
  }, grain);
}

// Elements per chunk of a copy or fill, which moves memory only.
constexpr std::size_t kMemoryGrain = 2048;

void ParallelCopy(TThreadPool* pool, const std::vector<double>& from, std::vector<double>& to) {
  // Done before the threads start, so that they write separate parts of a vector that no longer
  // moves.
  to.resize(from.size());
  ParallelFor(pool, from.size(), [&](std::size_t first, std::size_t last) {
    std::copy(from.begin() + static_cast<std::ptrdiff_t>(first), from.begin() + static_cast<std::ptrdiff_t>(last),
              to.begin() + static_cast<std::ptrdiff_t>(first));
  }, kMemoryGrain);
}

void ParallelFill(TThreadPool* pool, std::vector<double>& x, double value) {
  ParallelFor(pool, x.size(), [&](std::size_t first, std::size_t last) {
    std::fill(x.begin() + static_cast<std::ptrdiff_t>(first), x.begin() + static_cast<std::ptrdiff_t>(last), value);
  }, kMemoryGrain);
}

}  // namespace palvane
