#include "testing/creator/creator_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testing_creator {

namespace {

int BindListen(const std::string& ip, int port, int* bound_port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  if (bound_port) *bound_port = ntohs(sa.sin_port);
  return fd;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string BuildDir() {
  const char* d = std::getenv("TARVEX_BUILD_DIR");
  return d ? d : "build";
}

std::string SourceDir() {
  const char* d = std::getenv("TARVEX_SOURCE_DIR");
  return d ? d : ".";
}

std::unique_ptr<Listeners> Listeners::Open(const std::vector<std::string>& ips) {
  for (int attempt = 0; attempt < 50; attempt++) {
    auto l = std::unique_ptr<Listeners>(new Listeners);
    l->ips_ = ips;
    int port = 0;
    bool ok = true;
    for (size_t i = 0; i < ips.size() && ok; i++) {
      int fd = BindListen(ips[i], port, i == 0 ? &port : nullptr);
      ok = fd >= 0;
      if (ok) l->fds_.push_back(fd);
    }
    if (ok) {
      l->port_ = port;
      return l;
    }
  }
  return nullptr;
}

Listeners::~Listeners() {
  for (int fd : fds_)
    if (fd >= 0) close(fd);
}

void Listeners::Close(size_t i) {
  if (fds_[i] >= 0) close(fds_[i]);
  fds_[i] = -1;
}

bool Listeners::Reopen(size_t i) {
  if (fds_[i] >= 0) return true;
  fds_[i] = BindListen(ips_[i], port_, nullptr);
  return fds_[i] >= 0;
}

int ClosedPort(const std::string& ip) {
  int port = 0;
  int fd = BindListen(ip, 0, &port);
  if (fd >= 0) close(fd);
  return port;
}

Recorder::Recorder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quelby_recorder_XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  dir_ = mkdtemp(buf.data());
  Script(nlohmann::json::object());
}

Recorder::~Recorder() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string Recorder::program() const {
  return SourceDir() + "/testing/creator/quelby_cli_recorder.py";
}

void Recorder::Script(const nlohmann::json& script) {
  std::ofstream(dir_ + "/script.json") << script.dump();
}

std::vector<std::vector<std::string>> Recorder::Calls() const {
  std::vector<std::vector<std::string>> calls;
  for (const auto& line : Lines(ReadFile(dir_ + "/calls.jsonl"))) {
    if (line.empty()) continue;
    calls.push_back(nlohmann::json::parse(line).at("args").get<std::vector<std::string>>());
  }
  return calls;
}

std::vector<std::string> Recorder::Passwords() const {
  std::vector<std::string> out;
  for (const auto& line : Lines(ReadFile(dir_ + "/calls.jsonl"))) {
    if (line.empty()) continue;
    const nlohmann::json call = nlohmann::json::parse(line);
    out.push_back(call.value("password", nlohmann::json()).is_string()
                      ? call["password"].get<std::string>()
                      : "<unset>");
  }
  return out;
}

std::vector<std::string> Recorder::CoreLimits() const {
  std::vector<std::string> out;
  for (const auto& line : Lines(ReadFile(dir_ + "/calls.jsonl"))) {
    if (line.empty()) continue;
    const nlohmann::json l = nlohmann::json::parse(line).value("core_limit", nlohmann::json::array());
    out.push_back(l.size() == 2 ? std::to_string(l[0].get<int64_t>()) + " " + std::to_string(l[1].get<int64_t>()) : "?");
  }
  return out;
}

std::vector<int> Recorder::Pids() const {
  std::vector<int> out;
  for (const auto& line : Lines(ReadFile(dir_ + "/calls.jsonl"))) {
    // A line may be read while the stand-in still writes it.
    const nlohmann::json call = nlohmann::json::parse(line, nullptr, false);
    if (call.is_object()) out.push_back(call.value("pid", 0));
  }
  return out;
}

std::string Recorder::CommandLines() const {
  std::string out;
  for (const auto& line : Lines(ReadFile(dir_ + "/calls.jsonl"))) {
    if (line.empty()) continue;
    // Held here: a range over a member of the temporary would dangle.
    const nlohmann::json call = nlohmann::json::parse(line);
    for (const auto& word : call.at("cmdline")) {
      out += word.get<std::string>() + " ";
    }
    out += "\n";
  }
  return out;
}

std::string Recorder::EnvEntry() const { return "QUELBY_RECORDER_DIR=" + dir_; }

RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, std::chrono::milliseconds limit,
                     int stop_signal, const std::function<bool()>& stop_when) {
  RunResult res;
  char tmpl[] = "/tmp/creator_run_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  const std::string out_path = dir + "/out", err_path = dir + "/err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The given entries replace inherited ones of the same name.
  std::vector<std::string> envs;
  auto name_of = [](const std::string& e) { return e.substr(0, e.find('=')); };
  for (char** e = environ; *e; e++) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& x : env) replaced = replaced || name_of(x) == name_of(entry);
    if (!replaced) envs.push_back(entry);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> envp, argv;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // The program starts with the stop signals at their default, even when
  // the test runs with them ignored.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return res;
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool stop_when_done = !stop_when;
  int status = 0;
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    bool stopping = std::chrono::steady_clock::now() > deadline;
    if (!stopping && !stop_when_done && stop_when()) stopping = true;
    if (stopping) {
      stop_when_done = true;
      kill(pid, stop_signal);
      if (stop_signal == SIGKILL) {
        waitpid(pid, &status, 0);
        break;
      }
      // Another signal gets a few seconds to take effect.
      stop_signal = SIGKILL;
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  res.out = ReadFile(out_path);
  res.err = ReadFile(err_path);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return res;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

}  // namespace testing_creator
