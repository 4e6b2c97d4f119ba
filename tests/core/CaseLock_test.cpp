// The case lock as an object: two locks of one process on one case exclude each other as two
// processes would, a lock goes with its object, and a file that was there before is the user's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "core/CaseLock.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::TScratchDir;

TEST(CaseLock, TwoLocksOfOneProcessExcludeEachOtherUntilTheFirstGoes) {
  const TScratchDir dir("caselock");
  const std::string path = dir.File("case.lock");
  const std::string self = std::to_string(::getpid());
  TCaseLock second;
  std::string holder;
  {
    TCaseLock first;
    ASSERT_TRUE(first.Lock(path, holder));
    EXPECT_TRUE(first.Lock(path, holder));  // taken again by its holder: kept
    EXPECT_EQ(test::ReadTextFile(path), self + "\n");
    EXPECT_FALSE(second.Lock(path, holder));
    EXPECT_EQ(holder, self);
    EXPECT_FALSE(second.Held());
  }
  EXPECT_FALSE(fs::exists(path));  // the lock's own file goes with it
  EXPECT_TRUE(second.Lock(path, holder));
  EXPECT_TRUE(second.Held());
}

// A file that was there before is left as it was until the lock is stamped; once stamped it is
// the lock's and goes with it.
TEST(CaseLock, AFileThatWasThereIsKeptUnlessStamped) {
  const TScratchDir dir("caselock");
  const std::string path = dir.File("case.lock");
  test::WriteTextFile(path, "the user's\n");
  {
    TCaseLock lock;
    std::string holder;
    ASSERT_TRUE(lock.Lock(path, holder));
  }
  EXPECT_EQ(test::ReadTextFile(path), "the user's\n");
  {
    TCaseLock lock;
    std::string holder;
    ASSERT_TRUE(lock.Lock(path, holder));
    lock.Stamp();
    EXPECT_EQ(test::ReadTextFile(path), std::to_string(::getpid()) + "\n");
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace palvane
