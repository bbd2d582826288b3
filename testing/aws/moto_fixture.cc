/*
 * Starts a local AWS through a Python helper, talks to its shim over HTTP, and gathers the
 * templates a test sent so that they can be linted. MotoServer::Start reads one JSON line from the
 * harness into info_, whose endpoint Post then uses for the rule and log calls. TemplateLint cuts
 * new entries out of that log: Collect has the script keep their templates in dir_, and Lint
 * checks what earlier Collect calls kept.
 */
#include "testing/aws/moto_fixture.h"

#include <curl/curl.h>
#include <json/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace tarvex {
namespace testing {

namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string HarnessPath() {
  const char* root = std::getenv("TARVEX_SOURCE_DIR");
  return std::string(root ? root : ".") + "/testing/aws/moto_harness.py";
}

std::string LintScriptPath() {
  const char* root = std::getenv("TARVEX_SOURCE_DIR");
  return std::string(root ? root : ".") + "/testing/aws/template_lint.py";
}

std::string Python() {
  const char* python = std::getenv("TARVEX_MOTO_PYTHON");
  return python && *python ? python : "python3";
}

// libcurl write callback: appends one chunk to the string behind out. Returning fewer bytes than
// were given would abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

std::unique_ptr<MotoServer> MotoServer::Start(std::string* why) {
  if (!OnPath("moto_server")) {
    *why = "moto_server is not installed; skipping tests that need a local AWS";
    return nullptr;
  }
  // moto prints a trace for every refused or unimplemented call; keep it unless asked.
  const char* verbose = std::getenv("TARVEX_MOTO_VERBOSE");
  const bool quiet = !verbose || !*verbose;
  const std::string py = Python();
  // moto is installed, so a harness that does not come up is a failure, not
  // a reason to skip: a loaded machine gets two more tries, the last one with
  // the harness's own error output, and then the test program stops.
  std::unique_ptr<MotoServer> s;
  Json::Value v;
  for (int attempt = 1;; ++attempt) {
    std::string line;
    // The process belongs to this attempt alone: if its line is empty or not JSON, it is destroyed
    // before the next try starts.
    auto process = HelperProcess::Start(py, HarnessPath(), quiet && attempt < 3, &line, why);
    Json::CharReaderBuilder b;
    std::string errors;
    std::istringstream is(line);
    if (process && !line.empty() && Json::parseFromStream(b, is, &v, &errors)) {
      s.reset(new MotoServer);
      s->process_ = std::move(process);
      break;
    }
    if (process) *why = "the moto harness did not start (is moto importable by " + py + "?)";
    if (attempt == 3) {
      std::fprintf(stderr, "moto_server is installed but the local AWS did not start: %s\n",
                   why->c_str());
      std::abort();
    }
  }
  // Filled by position, so this order must match the fields of Info; a key absent from the JSON
  // object gives an empty string.
  s->info_ = Info{v["endpoint"].asString(),   v["moto"].asString(),
                  v["access_key"].asString(), v["secret_key"].asString(),
                  v["account_id"].asString(), v["role_arn"].asString(),
                  v["cp_role_arn"].asString()};
  return s;
}

// The harness exits on end of input.
MotoServer::~MotoServer() = default;

bool MotoServer::Post(const std::string& path, const std::string& body, std::string* answer) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  const std::string url = info_.endpoint + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  // Setting POSTFIELDS above made this a POST; HTTPGET turns it back into a GET, so it must come
  // after. Only the log request takes this path.
  if (body.empty() && path == "/_shim/log") curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, answer);
  // An empty proxy string overrides any proxy from the environment, so the loopback address is
  // reached directly.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  const CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK && code == 200;
}

bool MotoServer::AddRules(const std::string& json_list) {
  std::string answer;
  return Post("/_shim/rules", json_list, &answer);
}

bool MotoServer::ClearRules() {
  std::string answer;
  return Post("/_shim/clear", "x", &answer);
}

std::string MotoServer::RequestLog() {
  std::string answer;
  Post("/_shim/log", "", &answer);
  return answer;
}

TemplateLint::TemplateLint() {
  char tmpl[] = "/tmp/template_lint.XXXXXX";
  // mkdtemp rewrites the X's in place, hence the writable array; on failure dir_ stays empty,
  // which Collect and the destructor test.
  if (mkdtemp(tmpl)) dir_ = tmpl;
}

TemplateLint::~TemplateLint() {
  if (dir_.empty()) return;
  std::string ignored;
  Run({"/bin/rm", "-rf", "--", dir_}, &ignored);
}

size_t TemplateLint::LogSize(MotoServer& server) {
  Json::Value log;
  std::istringstream in(server.RequestLog());
  in >> log;
  return log.isArray() ? log.size() : 0;
}

bool TemplateLint::Collect(MotoServer& server, size_t skip, std::string* why) {
  if (dir_.empty()) {
    *why = "no scratch directory";
    return false;
  }
  Json::Value log;
  std::istringstream in(server.RequestLog());
  in >> log;
  Json::Value tail(Json::arrayValue);
  // With skip 3 and five logged requests, entries 3 and 4 are kept; a skip at or past the end
  // leaves an empty array.
  for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(skip); i < log.size(); ++i) {
    tail.append(log[i]);
  }
  const std::string path = dir_ + "/log";
  std::ofstream(path, std::ios::trunc) << Json::writeString(Json::StreamWriterBuilder(), tail);
  std::string output;
  const bool ok = Run({Python(), LintScriptPath(), "collect", path, dir_ + "/templates"}, &output);
  unlink(path.c_str());
  if (!ok) *why = output;
  return ok;
}

bool TemplateLint::Lint(std::string* report) {
  return Run({Python(), LintScriptPath(), "lint", dir_ + "/templates"}, report);
}

// Runs args[0] without a shell and appends its stdout and stderr to *output; true only for a
// normal exit with status 0.
bool TemplateLint::Run(const std::vector<std::string>& args, std::string* output) {
  int out[2];
  if (pipe(out) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent; 127 makes Run return
    // false.
    _exit(127);
  }
  // While the parent held this end open, read would never see end of input. Output is drained
  // before waitpid, so a child that fills the pipe is not left blocked on its write.
  close(out[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing
}  // namespace tarvex
