// A command runner for the BMC tests: answers each run by its command line,
// in which the path after the BMC tool's "-f" (a password file of a random
// name) reads FILE, and notes that file's content and mode as the run saw them. Answers
// queued for one line are used in turn, the last one again and again.
// Header only: the tests of the IPMI and platform layers share it.
#ifndef UTIL_IPMIUTILS_TESTING_BMC_RUNNER_H_
#define UTIL_IPMIUTILS_TESTING_BMC_RUNNER_H_

#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "util/exec/process.h"
#include "util/utils/exec_util.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace util::ipmiutils::testing {

using util::errors::Error;
using util::errors::Result;

class BmcRunner : public util::utils::ExecuteUtilServicer {
 public:
  struct PasswordFile {
    std::string content;
    unsigned mode = 0;
  };

  BmcRunner() { previous_ = util::utils::SetExUtilsForTest(this); }
  ~BmcRunner() override { util::utils::SetExUtilsForTest(previous_); }
  BmcRunner(const BmcRunner&) = delete;
  BmcRunner& operator=(const BmcRunner&) = delete;

  // line: "sudo ", "timeout=N " and "pipe " prefixes as they apply, then
  // the program and its arguments joined by blanks ("|" between stages).
  void Answer(const std::string& line, std::string output, int exit_status = 0) {
    answers_[line] = {{std::move(output), exit_status}};
  }
  // Queues one more answer for line.
  void AnswerNext(const std::string& line, std::string output, int exit_status = 0) {
    answers_[line].push_back({std::move(output), exit_status});
  }
  const std::vector<std::string>& lines() const { return lines_; }
  const std::vector<PasswordFile>& password_files() const { return files_; }
  void Clear() { lines_.clear(), files_.clear(); }

  Result<std::string> Execute(const std::string& name, const util::utils::Args& args) override {
    return Run("", name, args);
  }
  Result<std::string> SudoExecute(const std::string& name, const util::utils::Args& args) override {
    return Run("sudo ", name, args);
  }
  std::string SudoExecuteOrPanic(const std::string& name, const util::utils::Args& args) override {
    auto [out, err] = Run("sudo ", name, args);
    if (err) util::utils::RaiseFatal(err.Message());
    return out;
  }
  Result<std::string> SudoTimedExecute(int64_t secs, const std::string& name,
                                       const util::utils::Args& args) override {
    return Run("sudo timeout=" + std::to_string(secs) + " ", name, args);
  }
  Result<std::string> TimedExecute(int64_t secs, const std::string& name, const util::utils::Args& args) override {
    return Run("timeout=" + std::to_string(secs) + " ", name, args);
  }
  std::tuple<std::string, std::string, Error> ExecutePipedCommands(
      const std::vector<util::utils::PipedCommand>& commands) override {
    std::string line = "pipe ";
    for (size_t i = 0; i < commands.size(); ++i)
      line += (i ? " | " : "") + Shown(commands[i].name, commands[i].args);
    auto [out, err] = Answered(line);
    return {out, err ? commands.back().name : "", err};
  }

 private:
  struct Reply {
    std::string output;
    int exit_status = 0;
  };

  std::string Shown(const std::string& name, const util::utils::Args& args) {
    const std::string& tool = util::utils::Tools().ipmitool;
    const bool ipmitool = name == tool || (!args.empty() && args[0].value() == tool);
    std::string s = name;
    for (size_t i = 0; i < args.size(); ++i) {
      const bool file = ipmitool && i > 0 && args[i - 1].value() == "-f";
      if (file) Note(args[i].value());
      s += " " + (file ? std::string("FILE") : args[i].value());
    }
    return s;
  }
  void Note(const std::string& path) {
    PasswordFile f;
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    f.content = ss.str();
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) f.mode = st.st_mode & 0777;
    files_.push_back(f);
  }
  Result<std::string> Run(const std::string& kind, const std::string& name, const util::utils::Args& args) {
    return Answered(kind + Shown(name, args));
  }
  Result<std::string> Answered(const std::string& line) {
    lines_.push_back(line);
    auto it = answers_.find(line);
    if (it == answers_.end() || it->second.empty()) return {"", Error::New("no fixture for [" + line + "]")};
    Reply r = it->second.front();
    r.output = util::utils::TrimSpace(r.output);
    if (it->second.size() > 1) it->second.pop_front();
    if (r.exit_status == 0) return {r.output, Error()};
    util::exec::ExitError ee;
    ee.exit_code = r.exit_status;
    return {r.output, Error::WithValue("Failed to execute [" + line + "], Error: " + ee.String(), ee)};
  }

  util::utils::ExecuteUtilServicer* previous_ = nullptr;
  std::map<std::string, std::deque<Reply>> answers_;
  std::vector<std::string> lines_;
  std::vector<PasswordFile> files_;
};

// The local tool's command line of a timed run of words.
inline std::string LocalLine(const std::string& words) { return "sudo timeout=60 /usr/bin/ipmitool " + words; }

// A credential reply: three leading bytes, then the bytes of text in hex.
inline std::string CredentialReply(const std::string& text) {
  std::string out = "00 00 00";
  static const char* kHex = "0123456789abcdef";
  for (unsigned char c : text) out += std::string(" ") + kHex[c >> 4] + kHex[c & 15];
  return out;
}

// The BMC's answers to the five credential requests, handle 0x1f: a user
// name of 15 bytes and a password of 15 bytes.
inline void AnswerDynamicCredential(BmcRunner& r, const std::string& user, const std::string& password) {
  auto raw = [](const std::string& a) { return LocalLine("raw 0x2c 0x3f 0x00 " + a); };
  r.Answer(raw("0x00 0x00 0x01 0x02 0x04 0x01 0x0a 0x00 0x00 0x00 0x00 0x00 0x00 0x00"), "00 1f 00 00");
  r.Answer(raw("0x1f 0x02"), CredentialReply(user.substr(0, 8)));
  r.Answer(raw("0x1f 0x03"), CredentialReply(user.substr(8)));
  r.Answer(raw("0x1f 0x04"), CredentialReply(password.substr(0, 10)));
  r.Answer(raw("0x1f 0x05"), CredentialReply(password.substr(10)));
}

}  // namespace util::ipmiutils::testing

#endif  // UTIL_IPMIUTILS_TESTING_BMC_RUNNER_H_
