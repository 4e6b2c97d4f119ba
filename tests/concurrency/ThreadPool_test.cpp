// The run's thread pool: loops that visit every index once on any number of threads, sums whose
// bits do not depend on the number of threads, and a failing call that reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/Threads.h"

namespace palvane {
namespace {

// Terms of very different sizes and both signs, whose sum depends on the order of the additions.
std::vector<double> IllConditionedTerms(std::size_t n) {
  std::vector<double> terms(n);
  for (std::size_t k = 0; k < n; ++k)
    terms[k] = std::sin(0.37 * static_cast<double>(k)) * std::pow(10.0, static_cast<double>(k % 17) - 8.0);
  return terms;
}

// The sum of the chunks' partial sums, each taken in index order, added in chunk order.
double ChunkOrderedSum(const std::vector<double>& terms, std::size_t grain) {
  const TChunks chunks(terms.size(), grain);
  double sum = 0.0;
  for (std::size_t c = 0; c < chunks.Count; ++c) {
    double part = 0.0;
    for (std::size_t k = chunks.Begin(c); k < chunks.Begin(c + 1); ++k) part += terms[k];
    sum += part;
  }
  return sum;
}

TEST(ThreadPool, ChunksCoverTheLoopInOrderAndDependOnItsLengthAlone) {
  for (const std::size_t n : {0u, 1u, 7u, 2048u, 2049u, 100000u, 10000000u}) {
    SCOPED_TRACE(n);
    const TChunks chunks(n, kDefaultGrain);
    ASSERT_GE(chunks.Count, 1u);
    EXPECT_LE(chunks.Count, kMostChunks);
    EXPECT_EQ(chunks.Begin(0), 0u);
    EXPECT_EQ(chunks.Begin(chunks.Count), n);
    for (std::size_t c = 0; c < chunks.Count; ++c) EXPECT_LE(chunks.Begin(c), chunks.Begin(c + 1));
  }
  EXPECT_EQ(TChunks(2048, 2048).Count, 1u);
  EXPECT_EQ(TChunks(2049, 2048).Count, 2u);
}

// Each index once, whatever the number of threads and the length (none, fewer than a chunk, many
// chunks, more chunks than the pool takes in one round).
TEST(ThreadPool, AParallelLoopVisitsEveryIndexOnce) {
  for (const int threads : {1, 2, 3, 8}) {
    TThreadPool pool(threads);
    EXPECT_EQ(pool.Size(), threads);
    for (const std::size_t n : {0u, 1u, 5000u, 1000000u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n) + " indices");
      std::vector<std::atomic<int>> visits(n);
      ParallelFor(&pool, n, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) visits[k].fetch_add(1, std::memory_order_relaxed);
      }, 64);
      for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(visits[k].load(), 1) << "index " << k;
    }
    std::vector<std::atomic<int>> calls(3000);
    pool.Run(calls.size(), [&](std::size_t k) { calls[k].fetch_add(1, std::memory_order_relaxed); });
    for (std::size_t k = 0; k < calls.size(); ++k) ASSERT_EQ(calls[k].load(), 1) << "call " << k;
  }
}

// The same bits on the caller alone and on 1 to 8 threads, and those of the chunk-ordered sum;
// many short loops one after another, as a Krylov iteration makes them.
TEST(ThreadPool, ASumHasTheSameBitsOnAnyNumberOfThreads) {
  const std::vector<double> terms = IllConditionedTerms(300000);
  const auto partial = [&](std::size_t first, std::size_t last) {
    double part = 0.0;
    for (std::size_t k = first; k < last; ++k) part += terms[k];
    return part;
  };
  const double expected = ChunkOrderedSum(terms, 1000);
  double plain = 0.0;
  for (const double term : terms) plain += term;
  ASSERT_NE(plain, expected) << "the terms do not show the order of the additions";
  EXPECT_EQ(ParallelSum(nullptr, terms.size(), partial, 1000), expected);
  for (const int threads : {1, 2, 3, 5, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TThreadPool pool(threads);
    for (int repeat = 0; repeat < 200; ++repeat)
      ASSERT_EQ(ParallelSum(&pool, terms.size(), partial, 1000), expected) << "repeat " << repeat;
  }
}

// A thread that has finished its own share of a loop takes the calls left in another's: the first
// call, the caller's own, waits for all the others, so the loop ends only when another thread
// takes the rest of the caller's share (the wait is bounded, so that a pool that does not share
// fails the test instead of hanging it).
TEST(ThreadPool, AThreadTakesTheCallsLeftInAnothersShare) {
  using namespace std::chrono_literals;
  for (const std::size_t count : {4u, 9u, 40u}) {
    SCOPED_TRACE(std::to_string(count) + " calls");
    TThreadPool pool(2);
    std::atomic<std::size_t> finished{0};
    bool waitedInVain = false;
    pool.Run(count, [&](std::size_t k) {
      if (k == 0) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (finished.load() < count - 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        waitedInVain = finished.load() < count - 1;
      }
      finished.fetch_add(1);
    });
    EXPECT_FALSE(waitedInVain);
    EXPECT_EQ(finished.load(), count);
  }
}

// A call that throws: the exception reaches the caller once every other call has returned, and the
// pool goes on to the next loop.
TEST(ThreadPool, AFailingCallIsRaisedInTheCallerAndThePoolGoesOn) {
  TThreadPool pool(4);
  std::atomic<int> finished{0};
  EXPECT_THROW(pool.Run(50,
                        [&](std::size_t k) {
                          if (k == 17) throw std::runtime_error("call 17");
                          finished.fetch_add(1);
                        }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 49);
  std::vector<double> ones(10000, 1.0);
  EXPECT_EQ(ParallelSum(&pool, ones.size(),
                        [&](std::size_t first, std::size_t last) { return static_cast<double>(last - first); }),
            10000.0);
}

TEST(ThreadPool, TheDefaultCountIsBetweenOneAndEight) {
  EXPECT_GE(DefaultThreadCount(), 1);
  EXPECT_LE(DefaultThreadCount(), 8);
}

}  // namespace
}  // namespace palvane
