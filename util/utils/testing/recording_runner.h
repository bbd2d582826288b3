// A command runner for tests: answers each argument vector from fixtures
// (output and exit status), passes programs of an allow-list to the real
// runner, and records every call.
#ifndef UTIL_UTILS_TESTING_RECORDING_RUNNER_H_
#define UTIL_UTILS_TESTING_RECORDING_RUNNER_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "util/utils/exec_util.h"

namespace util::utils::testing {

struct RecordedCall {
  bool sudo = false;
  int64_t timeout_secs = 0;  // 0: not a timed run
  bool piped = false;
  // Program, then its arguments; for a pipeline every stage so, the stages
  // separated by "|".
  std::vector<std::string> argv;
  std::string CommandLine() const;
};

class RecordingRunner : public ExecuteUtilServicer {
 public:
  // Installs itself as ExUtils(); the destructor puts the previous back.
  RecordingRunner();
  ~RecordingRunner() override;
  RecordingRunner(const RecordingRunner&) = delete;
  RecordingRunner& operator=(const RecordingRunner&) = delete;

  // The answer to argv (program first). The output is trimmed as the real
  // runner trims it; a non-zero status makes the run fail.
  void Answer(std::vector<std::string> argv, std::string output, int exit_status = 0);
  // The answer's output read from a fixture file.
  void AnswerFromFile(std::vector<std::string> argv, const std::string& path, int exit_status = 0);
  // The answer to a pipeline, each stage's argv (program first).
  void AnswerPipe(const std::vector<std::vector<std::string>>& stages, std::string output, int exit_status = 0);
  // Runs of this program go to the real runner (a pipeline when every
  // stage's program is allowed; a privileged stage counts as the program
  // it raises).
  void Allow(const std::string& program);

  const std::vector<RecordedCall>& calls() const { return calls_; }
  // The recorded command lines ("sudo " and "timeout=N " prefixes mark the kind).
  std::vector<std::string> CallLines() const;
  void ClearCalls() { calls_.clear(); }

  Result<std::string> Execute(const std::string& name, const Args& args) override;
  Result<std::string> SudoExecute(const std::string& name, const Args& args) override;
  std::string SudoExecuteOrPanic(const std::string& name, const Args& args) override;
  Result<std::string> SudoTimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args) override;
  Result<std::string> TimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args) override;
  std::tuple<std::string, std::string, Error> ExecutePipedCommands(const std::vector<PipedCommand>& commands) override;

 private:
  struct Fixture {
    std::string output;
    int exit_status = 0;
  };
  Result<std::string> Run(bool sudo, int64_t timeout, const std::string& name, const Args& args);

  ExecuteUtilServicer* previous_ = nullptr;
  std::map<std::vector<std::string>, Fixture> fixtures_;
  std::set<std::string> allowed_;
  std::vector<RecordedCall> calls_;
  ExecuteUtils real_;
};

}  // namespace util::utils::testing

#endif  // UTIL_UTILS_TESTING_RECORDING_RUNNER_H_
