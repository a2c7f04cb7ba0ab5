#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A program run as a child process for a test: its standard output and error gathered through
// pipes by a thread of its own, its end awaited with a generous deadline (a child that has not
// ended by then has hung: it is killed and the test fails). Killed if still running when
// destroyed.
class ChildProcess {
 public:
  static constexpr auto kDeadline = std::chrono::seconds(180);
  // What wait() answers for a child that did not end by itself.
  static constexpr int kNoExit = -1000;

  struct Options {
    std::string program;
    std::vector<std::string> arguments;
    // NAME=VALUE settings added to (or replacing those of) the test's environment; "NAME=" alone
    // removes NAME.
    std::vector<std::string> environment;
    std::string workingDirectory;
    // The child's RLIMIT_FSIZE: no file of the child may grow past it (a write past it fails with
    // EFBIG instead of ending the process).
    std::optional<rlim_t> fileSizeLimit = std::nullopt;
  };

  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Whether standard output came to hold `text` before the child ended or the deadline.
  bool waitForOutput(const std::string& text);
  void signal(int number) const;
  // The exit status; minus the signal's number for a child a signal ended. The output is
  // complete afterwards.
  int wait();
  bool hasExited();

  std::string out() const;
  std::string err() const;

 private:
  void gather(int outFd, int errFd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::string out_, err_;
  std::thread reader_;
};

// The output of `program arguments...` run to its end, with its exit status.
struct ProgramResult {
  int status = ChildProcess::kNoExit;
  std::string out, err;
};
ProgramResult runProgram(const ChildProcess::Options& options);

}  // namespace testsupport
