/*
 * Starts the palvane executable in a child process and follows it from the test. The constructor
 * opens the chosen output, forks and keeps the reading end of a pipe or terminal; ReadUntil and
 * Wait then poll that end and collect the text in read_. Wait also reaps the child and stores its
 * status, and the destructor kills and reaps a child that was not waited for.
 */
#include "ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "TestSupport.h"

namespace palvane::test {

namespace fs = std::filesystem;

namespace {

// The steady clock only moves forward, so a change of the system time cannot stretch or cut short
// a deadline.
double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// In the child: file size limit, output, then the executable. Only async-signal-safe calls.
[[noreturn]] void StartChild(const fs::path& workDir, const std::vector<char*>& argv,
                             const TChildSettings& settings, int output, const char* errPath) {
  if (::chdir(workDir.c_str()) != 0) ::_exit(126);
  if (settings.FileSizeLimit > 0) {
    // An ignored signal stays ignored across execv, so a write past the limit fails with an error
    // in palvane instead of killing it.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(settings.FileSizeLimit),
                       static_cast<rlim_t>(settings.FileSizeLimit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  const int in = ::open("/dev/null", O_RDONLY);
  const int err = ::open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(err, 2) < 0)
    ::_exit(126);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

TChildRun::TChildRun(const fs::path& workDir, const std::vector<std::string>& args,
                     const TChildSettings& settings) {
  // The process id keeps test programs running side by side apart, the counter the runs within one
  // program.
  static std::atomic<int> counter{0};
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  stdout_ = fs::temp_directory_path() / ("palvane-child-out-" + tag);
  stderr_ = fs::temp_directory_path() / ("palvane-child-err-" + tag);

  int output = -1;
  if (settings.Output == TChildOutput::kFile) {
    output = ::open(stdout_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (settings.Output == TChildOutput::kPipe) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("cannot make a pipe");
    reader_ = ends[0];
    output = ends[1];
  } else {
    reader_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (reader_ < 0 || ::grantpt(reader_) != 0 || ::unlockpt(reader_) != 0)
      throw std::runtime_error("cannot make a pseudo-terminal");
    output = ::open(::ptsname(reader_), O_RDWR | O_NOCTTY);
  }
  if (output < 0) throw std::runtime_error("cannot open the child's standard output");
  // Without this the child would inherit the reading end too and hold its own pipe open for
  // reading.
  if (reader_ >= 0) ::fcntl(reader_, F_SETFD, FD_CLOEXEC);

  std::vector<std::string> words = {PALVANE_EXE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into words, which must not change from here on. All of this is built before
  // the fork because the child may not allocate memory.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string errPath = stderr_.string();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork");
  // StartChild does not return, so only the parent goes on to close its copy of the output; while
  // that copy was open, the reader would never see the end.
  if (pid_ == 0) StartChild(workDir, argv, settings, output, errPath.c_str());
  ::close(output);
}

TChildRun::~TChildRun() {
  // Only while no status was collected: after that the process id may belong to another process.
  if (status_ < 0 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (reader_ >= 0) ::close(reader_);
  std::error_code ignored;
  fs::remove(stdout_, ignored);
  fs::remove(stderr_, ignored);
}

void TChildRun::Signal(int signal) const { ::kill(pid_, signal); }

void TChildRun::ReadAvailable(int milliseconds) {
  if (reader_ < 0) {
    // Sleeping in place of reading keeps the loops of the callers from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  pollfd ready{reader_, POLLIN, 0};
  if (::poll(&ready, 1, milliseconds) <= 0) return;
  char buffer[4096];
  const ssize_t size = ::read(reader_, buffer, sizeof buffer);
  if (size > 0) {
    read_.append(buffer, static_cast<std::size_t>(size));
  } else {
    // The end of the pipe, or of the terminal when the run has closed it.
    ::close(reader_);
    // -2 and not -1, so that Stdout still returns the collected text instead of looking for a
    // file.
    reader_ = -2;
  }
}

bool TChildRun::ReadUntil(const std::string& text, double seconds) {
  const double end = Seconds() + seconds;
  while (read_.find(text) == std::string::npos) {
    if (reader_ < 0 || Seconds() > end) return false;
    ReadAvailable(20);
  }
  return true;
}

int TChildRun::Wait(double seconds) {
  const double end = Seconds() + seconds;
  while (status_ < 0 && Seconds() < end) {
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      // A death by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    // Reading while waiting keeps a child that fills the pipe from blocking forever.
    ReadAvailable(10);
  }
  // What the run wrote last.
  while (status_ >= 0 && reader_ >= 0 && Seconds() < end + 5.0) ReadAvailable(50);
  return status_;
}

std::string TChildRun::Stdout() const {
  if (reader_ != -1) return read_;
  return fs::exists(stdout_) ? ReadTextFile(stdout_.string()) : std::string();
}

std::string TChildRun::Stderr() const {
  return fs::exists(stderr_) ? ReadTextFile(stderr_.string()) : std::string();
}

bool WaitFor(const std::function<bool()>& condition, double seconds) {
  const double end = Seconds() + seconds;
  for (;;) {
    // Tested before the clock, so the condition is tried at least once even with 0 seconds.
    if (condition()) return true;
    if (Seconds() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace palvane::test
