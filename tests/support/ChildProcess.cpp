/*
 * Starts a program with fork and execve, collects its two output streams through pipes, and turns
 * its end into one status number. The constructor hands the read ends to a reader thread, which
 * appends to the output strings under the mutex until both pipes reach end of file. The status has
 * no lock, since the reader never touches it. Joining the reader after the child is reaped is what
 * makes the collected output complete.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The test's environment with the options' settings over it.
std::vector<std::string> environmentFor(const std::vector<std::string>& settings) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) out.emplace_back(*e);
  for (const std::string& setting : settings) {
    // The name keeps its '=', so "A=1" replaces an entry starting with "A=" and leaves "AB=2"
    // alone.
    const std::string name = setting.substr(0, setting.find('=') + 1);
    std::erase_if(out, [&](const std::string& entry) { return entry.compare(0, name.size(), name) == 0; });
    if (setting.size() > name.size()) out.push_back(setting);
  }
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
  // Everything the child needs is made before the fork: between fork and exec it only makes
  // async-signal-safe calls.
  std::vector<std::string> words{options.program};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into `words`, which must not change before execve has used them.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = environmentFor(options.environment);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string directory = options.workingDirectory;
  const bool limited = options.fileSizeLimit.has_value();
  const rlimit limit{options.fileSizeLimit.value_or(0), options.fileSizeLimit.value_or(0)};
  int out[2], err[2];
  // O_CLOEXEC closes the original ends at exec; the copies that dup2 puts on the child's output
  // descriptors lack the flag and stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipes";
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // The test binary may run with signals blocked; the child starts as a program would.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
    // An ignored signal stays ignored across execve, so the program itself sees the failed write.
    if (limited) {
      ::signal(SIGXFSZ, SIG_IGN);
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid_ < 0) ADD_FAILURE() << "cannot start " << options.program;
  // With the parent's write ends closed, end of file comes once no process holds them; after a
  // failed fork that is at once.
  reader_ = std::thread([this, outFd = out[0], errFd = err[0]] { gather(outFd, errFd); });
}

ChildProcess::~ChildProcess() {
  // Once a child is reaped its pid may be reused, so the kill goes out only while no status is
  // known.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::gather(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&out_, &err_};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll passes over negative descriptors, which is how a closed stream drops out while the
      // other is still read.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard lock(mutex_);
        into[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
}

bool ChildProcess::hasExited() {
  if (status_) return true;
  if (pid_ <= 0) {
    status_ = kNoExit;
    return true;
  }
  int raw = 0;
  if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
  // A child calling exit(3) gives 3; one ended by SIGKILL, number 9, gives -9.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : kNoExit;
  return true;
}

bool ChildProcess::waitForOutput(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    if (out().find(text) != std::string::npos) return true;
    if (hasExited()) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  // The child may have written just before it ended: joining the reader brings in what was still
  // in the pipe before the last look. At the deadline the child still runs, and a join could
  // block.
  if (status_ && reader_.joinable()) reader_.join();
  return out().find(text) != std::string::npos;
}

void ChildProcess::signal(int number) const {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

int ChildProcess::wait() {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!hasExited() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);
  if (!status_) {
    ADD_FAILURE() << "the child did not end in time";
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    status_ = kNoExit;
  }
  if (reader_.joinable()) reader_.join();
  return *status_;
}

std::string ChildProcess::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string ChildProcess::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

ProgramResult runProgram(const ChildProcess::Options& options) {
  ChildProcess child(options);
  ProgramResult result;
  result.status = child.wait();
  result.out = child.out();
  result.err = child.err();
  return result;
}

}  // namespace testsupport
