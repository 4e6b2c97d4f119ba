// The threads of one run: a pool the run owns and hands to the code that loops over blocks, and
// loops and sums over it whose results do not depend on the number of threads.
//
// A loop over 0..n-1 is cut into chunks that depend on n (and the call's grain) alone; the threads
// take the chunks in any order, but each chunk is the same work whatever the count, and a sum adds
// its chunks' partial sums in chunk order. One thread and eight therefore give the same bits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace palvane {

// Elements per chunk below which a loop is not cut further: a chunk of a vector update of this
// size takes a few tenths of a microsecond, the cost of handing it to another thread, and a
// 100 x 100 grid's loops still give every thread a few chunks.
inline constexpr std::size_t kDefaultGrain = 512;
// Elements per chunk of a sum. The chunks of a sum set the order of its additions, and so the bits
// of the result: they stay as they are whatever the loops' grain.
inline constexpr std::size_t kSumGrain = 2048;
// The most chunks a loop is cut into.
inline constexpr std::size_t kMostChunks = 256;

// How a loop over 0..n-1 is cut: Count chunks, chunk k covering Begin(k)..Begin(k + 1) - 1.
struct TChunks {
  std::size_t N = 0, Count = 1;
  TChunks(std::size_t n, std::size_t grain);
  std::size_t Begin(std::size_t k) const { return k * N / Count; }
};

// A fixed set of worker threads. The thread that calls a loop works on it too, so a pool of one
// thread has no worker and runs every loop on its caller. A pool runs one loop at a time: it
// belongs to one run, whose code calls it from one thread.
class TThreadPool {
 public:
  explicit TThreadPool(int threads = 1);
  ~TThreadPool();
  TThreadPool(const TThreadPool&) = delete;
  TThreadPool& operator=(const TThreadPool&) = delete;

  // The threads that work on a loop, the caller's included.
  int Size() const { return static_cast<int>(workers_.size()) + 1; }
  // Calls task(k) for k = 0..count-1 (count at most kMostChunks), spread over the threads; returns
  // when every call has returned. An exception of a call is raised again here, after the others
  // have finished.
  void Run(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  // Each thread has a slot: the calls of the loop in hand it takes first, a contiguous share, so
  // that a thread meets the same part of the arrays loop after loop and finds it in its own cache.
  // A thread that has finished its share takes what is left in the others'. A slot is one word,
  // so that a call is claimed in one step and never one of a loop that has ended: the loop's
  // number, the end of the share and its next call.
  static constexpr int kIndexBits = 10;
  static constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;
  struct alignas(64) TSlot {
    std::atomic<std::uint64_t> Word{0};  // loop number << 20 | end << 10 | next call
  };

  // Claims and makes calls of loop `loop`, from slot `self` first, while any are left.
  void WorkOn(std::uint64_t loop, std::size_t self);
  // Claims and makes the calls of loop `loop` left in one slot (none when the slot holds another
  // loop's).
  void WorkOnSlot(std::uint64_t loop, TSlot& slot);
  void WorkerLoop(std::size_t self);

  std::vector<std::thread> workers_;
  std::vector<TSlot> slots_;                // one per thread, the caller's first
  std::atomic<std::uint64_t> loop_{0};      // the number of the loop in hand
  std::atomic<const std::function<void(std::size_t)>*> task_{nullptr};
  std::atomic<std::size_t> done_{0};        // calls of the loop in hand that have returned
  std::atomic<bool> stop_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;  // the first exception of a call, under failureMutex_
};

// The number of threads a run takes when none is asked for: the cores this process may run on,
// at most 8.
int DefaultThreadCount();

// task(k) for k = 0..count-1 on the threads of `pool` (on the caller alone, in order, when null).
void RunTasks(TThreadPool* pool, std::size_t count, const std::function<void(std::size_t)>& task);

// body(begin, end) for each chunk of TChunks(n, grain), on the threads of `pool` (on the caller
// alone when pool is null).
void ParallelFor(TThreadPool* pool, std::size_t n, const std::function<void(std::size_t, std::size_t)>& body,
                 std::size_t grain = kDefaultGrain);
// The sum of body(begin, end) over the chunks of TChunks(n, grain), added in chunk order.
double ParallelSum(TThreadPool* pool, std::size_t n, const std::function<double(std::size_t, std::size_t)>& body,
                   std::size_t grain = kSumGrain);

// body(r) for every row r = 1..rows of a grid whose rows hold `cellsPerRow` cells each (or every
// column, given the columns and the cells per column), the rows in chunks of about
// kDefaultGrain / 2 cells on the threads of `pool`: for loops whose rows write what is their own
// only, so that the order does not matter.
void ParallelForRows(TThreadPool* pool, int rows, int cellsPerRow, const std::function<void(int)>& body);

// to := from (resized to match), and x := value everywhere, in chunks on the threads of `pool`.
void ParallelCopy(TThreadPool* pool, const std::vector<double>& from, std::vector<double>& to);
void ParallelFill(TThreadPool* pool, std::vector<double>& x, double value);

}  // namespace palvane
