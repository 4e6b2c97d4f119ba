// The memory check of the adjoint gradient: a history-matching run whose backward sweep would need
// more memory than the process may use stops before its first time step, naming both figures; the
// limit is an address-space limit set with setrlimit in the child that runs the real executable.
#include "history/uAdjointMemory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "TestSupport.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;

// An n x n quarter five-spot with the gradient of all four parameter kinds and the band solver.
[[maybe_unused]] std::string FiveSpotGradientDeck(int n) {
  std::ostringstream deck;
  deck << "FIELD\n30.0\n" << n << "\n20.0\n" << n << "\n20.0\n"
       << "ACTNUM CONST 1\nPORO CONST 0.2\nPERMX CONST 100\nPERMY EQUALX\nMULTX CONST 1\nMULTY CONST 1\n"
       << "3.0E-6\n3000.0\nKRMODEL POWERLAW\n0.2\n0.2\n0.6\n0.9\n2.0\n2.0\n"
       << "1.0\n1.0E-5\n2.0\n1.0\n3.0E-6\n0.5\n"
       << "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\nSTART 2020 1 1\nIMPLICIT\nBAND\n"
       << "DEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\n0 0 0 1 0\n"
       << "2\nINJ\nInjector\nWIR 800\nBHP 6000\nOPEN\n1 1 0.25 0 0\n"
       << "PROD\nProducer\nLPR 800\nBHP 500\nOPEN\n" << n << " " << n << " 0.25 0 0\n"
       << "0\nADJOINT ON\nGRADIENT ON\nNPARAMS 4\nPOR\nPERMX\nPERMY\nPERMH\nOBSFILE case.obs\n"
       << "SCHEDULE\nLAST_TIME\nRPTSTEP 10\n";
  return deck.str();
}

struct TLimitedRun {
  int ExitCode = -1;
  std::string Stdout, Stderr;
};

// Runs the executable on case.dat in `dir` in a child whose address space is limited to `bytes`.
[[maybe_unused]] TLimitedRun RunWithAddressSpaceLimit(const fs::path& dir, rlim_t bytes) {
  std::fflush(nullptr);  // the child must not repeat what is still buffered
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0 || chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen("stdout.txt", "w", stdout) || !freopen("stderr.txt", "w", stderr)) _exit(126);
    execl(PALVANE_EXE, PALVANE_EXE, "case.dat", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  TLimitedRun run;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Stdout = test::ReadTextFile((dir / "stdout.txt").string());
  run.Stderr = test::ReadTextFile((dir / "stderr.txt").string());
  return run;
}

TEST(AdjointMemory, ASweepTooLargeForTheAddressSpaceLimitStopsBeforeTheFirstTimeStep) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves terabytes of address space: no limit can be set";
#else
  test::TScratchDir dir("palvane-adjoint-memory");
  test::WriteTextFile(dir.File("case.dat"), FiveSpotGradientDeck(150));
  test::WriteTextFile(dir.File("case.obs"), "0\n1.0\n1\nPROD BHP\n1\nTIME 10\n1 2000 10\n");
  // The band Jacobian of 150 x 150 blocks alone is 45001 x 604 doubles, 207 MB.
  const TLimitedRun run = RunWithAddressSpaceLimit(dir.Path(), 160u << 20);
  EXPECT_NE(run.ExitCode, 0);
  EXPECT_EQ(run.Stdout.find("REPORT STEP"), std::string::npos) << run.Stdout;
  EXPECT_NE(run.Stderr.find("needs about 2"), std::string::npos) << run.Stderr;
  EXPECT_NE(run.Stderr.find("more than the 160 MB of the address-space limit"), std::string::npos)
      << run.Stderr;
  EXPECT_FALSE(fs::exists(dir.Path() / "prime" / "case_0"));  // not even the initial state written
#endif
}

// The estimate follows the run's storage: the band of a wide grid dominates, and without the
// gradient nothing is checked.
TEST(AdjointMemory, TheEstimateCoversTheBandJacobianAndOnlyTheGradientIsChecked) {
  TCase c;
  c.Nx = 300;
  c.Ny = 200;
  c.NBlocks = c.Nx * c.Ny;
  c.NParams = 4 * c.NBlocks;
  c.LinSolver = TSolverKind::kBand;
  const double band = (2.0 * c.NBlocks + 1) * (4.0 * c.Nx + 4) * 8.0;
  EXPECT_GE(static_cast<double>(AdjointSweepBytes(c)), band);
  c.AdjointOn = true;
  c.GradientOn = false;
  EXPECT_NO_THROW(CheckAdjointMemory(c));
  std::string what;
  EXPECT_GT(UsableMemoryBytes(what), 0u);
  EXPECT_FALSE(what.empty());
}

}  // namespace
}  // namespace palvane
