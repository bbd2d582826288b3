#include "util/utils/testing/recording_runner.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/exec/process.h"
#include "util/utils/setup.h"

namespace util::utils::testing {

namespace {
std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}
std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& w : v) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}
}  // namespace

std::string RecordedCall::CommandLine() const { return Join(argv); }

namespace {
std::vector<std::string> PipeKey(const std::vector<std::vector<std::string>>& stages) {
  std::vector<std::string> key;
  for (const auto& st : stages) {
    if (!key.empty()) key.push_back("|");
    key.insert(key.end(), st.begin(), st.end());
  }
  return key;
}
// The program a stage runs: for a privileged stage (the sudo program or
// the node's wrapper, as GetSudoCommand builds it) the program it raises.
std::string StageProgram(const PipedCommand& c) {
  std::vector<std::string> a = ArgValues(c.args);
  size_t i = 0;
  if (c.name == Tools().sudo_wrapper) {
    if (a.empty() || a[0] != Tools().sudo) return c.name;
    i = 1;
  } else if (c.name != Tools().sudo) {
    return c.name;
  }
  if (i < a.size() && a[i] == "-n") ++i;
  return i < a.size() ? a[i] : c.name;
}

}  // namespace

RecordingRunner::RecordingRunner() { previous_ = SetExUtilsForTest(this); }
RecordingRunner::~RecordingRunner() { SetExUtilsForTest(previous_); }

void RecordingRunner::Answer(std::vector<std::string> argv, std::string output, int exit_status) {
  fixtures_[std::move(argv)] = Fixture{std::move(output), exit_status};
}

void RecordingRunner::AnswerFromFile(std::vector<std::string> argv, const std::string& path, int exit_status) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture file " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  Answer(std::move(argv), ss.str(), exit_status);
}

void RecordingRunner::AnswerPipe(const std::vector<std::vector<std::string>>& stages, std::string output,
                                 int exit_status) {
  Answer(PipeKey(stages), std::move(output), exit_status);
}

void RecordingRunner::Allow(const std::string& program) { allowed_.insert(program); }

std::vector<std::string> RecordingRunner::CallLines() const {
  std::vector<std::string> out;
  for (const auto& c : calls_) {
    std::string line;
    if (c.sudo) line += "sudo ";
    if (c.timeout_secs) line += "timeout=" + std::to_string(c.timeout_secs) + " ";
    if (c.piped) line += "pipe ";
    out.push_back(line + c.CommandLine());
  }
  return out;
}

Result<std::string> RecordingRunner::Run(bool sudo, int64_t timeout, const std::string& name, const Args& args) {
  RecordedCall call;
  call.sudo = sudo;
  call.timeout_secs = timeout;
  call.argv = {name};
  for (const auto& a : ArgValues(args)) call.argv.push_back(a);
  calls_.push_back(call);
  if (allowed_.count(name)) {
    if (timeout) return sudo ? real_.SudoTimedExecute(timeout, name, args) : real_.TimedExecute(timeout, name, args);
    return sudo ? real_.SudoExecute(name, args) : real_.Execute(name, args);
  }
  auto it = fixtures_.find(call.argv);
  std::string shown = name + (args.empty() ? "" : " " + ShownArgs(args));
  if (it == fixtures_.end())
    return {"", Error::New("Failed to execute [" + shown + "], Error: no fixture for this command, Output: ")};
  std::string out = Trim(it->second.output);
  if (it->second.exit_status == 0) return {out, Error()};
  util::exec::ExitError ee;
  ee.exit_code = it->second.exit_status;
  return {out, Error::WithValue("Failed to execute [" + shown + "], Error: " + ee.String() + ", Output: " + out, ee)};
}

Result<std::string> RecordingRunner::Execute(const std::string& name, const Args& args) {
  return Run(false, 0, name, args);
}
Result<std::string> RecordingRunner::SudoExecute(const std::string& name, const Args& args) {
  return Run(true, 0, name, args);
}
std::string RecordingRunner::SudoExecuteOrPanic(const std::string& name, const Args& args) {
  auto [out, err] = Run(true, 0, name, args);
  if (err) RaiseFatal(err.Message());
  return out;
}
Result<std::string> RecordingRunner::SudoTimedExecute(int64_t timeoutSecs, const std::string& name,
                                                      const Args& args) {
  return Run(true, timeoutSecs, name, args);
}
Result<std::string> RecordingRunner::TimedExecute(int64_t timeoutSecs, const std::string& name, const Args& args) {
  return Run(false, timeoutSecs, name, args);
}

std::tuple<std::string, std::string, Error> RecordingRunner::ExecutePipedCommands(
    const std::vector<PipedCommand>& commands) {
  std::vector<std::vector<std::string>> stages;
  bool allowed = !commands.empty();
  std::string shown;
  for (const auto& c : commands) {
    std::vector<std::string> st{c.name};
    for (const auto& a : ArgValues(c.args)) st.push_back(a);
    stages.push_back(std::move(st));
    allowed = allowed && allowed_.count(StageProgram(c));
    if (!shown.empty()) shown += " | ";
    shown += c.name + (c.args.empty() ? "" : " " + ShownArgs(c.args));
  }
  RecordedCall call;
  call.piped = true;
  call.argv = PipeKey(stages);
  calls_.push_back(call);
  if (allowed) return real_.ExecutePipedCommands(commands);
  std::string last = commands.empty() ? "" : commands.back().name;
  auto it = fixtures_.find(call.argv);
  if (it == fixtures_.end())
    return {"", last,
            Error::New("Failed to execute the command \"" + shown + "\" with error: no fixture for this command")};
  std::string out = Trim(it->second.output);
  if (it->second.exit_status == 0) return {out, "", Error()};
  util::exec::ExitError ee;
  ee.exit_code = it->second.exit_status;
  return {"", last, Error::New("Failed to execute the command \"" + shown + "\" with error: " + ee.String())};
}

}  // namespace util::utils::testing
