#include "ensemble/LocalPool.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "core/TextFormats.h"
#include "ensemble/Processes.h"

namespace palvane {

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void RunMembersLocally(const TEnsembleFolder& ensemble, const std::vector<int>& members, int jobs, bool quiet) {
  if (jobs < 1) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::string self = OwnExecutable();
  const auto start = std::chrono::steady_clock::now();
  std::map<pid_t, int> running;  // process -> member
  std::size_t next = 0;
  int done = 0, failed = 0;
  const int total = static_cast<int>(members.size());
  while (next < members.size() || !running.empty()) {
    while (next < members.size() && static_cast<int>(running.size()) < jobs) {
      const int member = members[next++];
      const pid_t pid =
          StartProgram({self, "ensemble", "run-member", ensemble.Folder, std::to_string(member)});
      if (pid < 0) {
        ++failed;
        continue;
      }
      running[pid] = member;
    }
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const auto found = running.find(pid);
    if (found == running.end()) continue;
    running.erase(found);
    ++done;
    if (ExitCodeOf(status) != 0) ++failed;
    if (quiet) continue;
    const double elapsed = SecondsSince(start);
    const double left = elapsed / done * (total - done);
    std::cout << "    members done " << done << " of " << total << ", failed " << failed << ", running "
              << running.size() << ", time left about " << FormatFixed(left, 0, 0) << " s\n"
              << std::flush;
  }
}

}  // namespace palvane
