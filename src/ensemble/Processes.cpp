#include "ensemble/Processes.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace palvane {

namespace {

// In the child: a process group of its own and SIGTERM when palvane dies, the signals as a new
// program expects them, standard input from /dev/null, standard output to `outFd` when it is not
// -1, standard error to /dev/null when `discardErrors`, then the program; exits 127 when it cannot
// be run.
[[noreturn]] void ExecChild(const std::vector<std::string>& args, int outFd, bool discardErrors, pid_t parent) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);  // palvane died before the request took effect
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) dup2(null, STDIN_FILENO);
  if (null >= 0 && discardErrors) dup2(null, STDERR_FILENO);
  if (outFd >= 0) dup2(outFd, STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Forks the child of `args`; in the parent, the child's process group is set too, so that it can
// be signalled as a group from the first moment.
pid_t ForkChild(const std::vector<std::string>& args, int outFd, int closeInChild, bool discardErrors) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    if (closeInChild >= 0) close(closeInChild);
    ExecChild(args, outFd, discardErrors, parent);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

}  // namespace

std::string OwnExecutable() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("palvane") : self.string();
}

pid_t StartProgram(const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  return ForkChild(args, -1, -1, false);
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

int RunProgram(const std::vector<std::string>& args, std::string* output, bool discardErrors) {
  if (args.empty()) return 127;
  int pipeFds[2] = {-1, -1};
  if (output != nullptr && pipe(pipeFds) != 0) return 127;
  const pid_t pid = ForkChild(args, output != nullptr ? pipeFds[1] : -1, pipeFds[0], discardErrors);
  if (pid < 0) {
    if (output != nullptr) {
      close(pipeFds[0]);
      close(pipeFds[1]);
    }
    return 127;
  }
  if (output != nullptr) {
    close(pipeFds[1]);
    output->clear();
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
      if (got > 0) output->append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR) break;
    }
    close(pipeFds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  return ExitCodeOf(status);
}

bool HasProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string folders = path;
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

void PauseBriefly() {
  const timespec pause{0, 50'000'000};
  nanosleep(&pause, nullptr);
}

}  // namespace palvane
