/*
 * Compares a built program's `-h` output with a listing rendered in this process from the
 * registered flag tables. The expected text is cut into one entry per flag, and each entry is
 * looked for as a substring of the child's standard error, so order and extra flags do not matter.
 * The child runs through fork and exec with a pipe on its standard error.
 */
#include "testing/flag_help/flag_help.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "util/goflag/flag_table.h"

namespace tarvex::testing {

namespace {

std::string BuildDir() {
  const char* b = std::getenv("TARVEX_BUILD_DIR");
  return b ? b : "build";
}

// The entries ("  -name type\n    \tusage (default x)\n") of a listing.
std::vector<std::string> Entries(const std::string& listing) {
  std::vector<std::string> out;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    // Lines before the first entry are dropped; later ones without the prefix continue the last
    // entry.
    if (line.rfind("  -", 0) == 0) {
      out.push_back(line + "\n");
    } else if (!out.empty()) {
      out.back() += line + "\n";
    }
  }
  return out;
}

}  // namespace

std::string ProgramPath(const std::string& program) { return BuildDir() + "/bin/" + program; }

std::pair<int, std::string> RunForStderr(const std::string& path, const std::vector<std::string>& args) {
  int fds[2];
  // Close-on-exec leaves the child only the copy dup2 puts on descriptor 2.
  if (pipe2(fds, O_CLOEXEC) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  // While this write end stays open, the read loop cannot see end of file.
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, n);
  close(fds[0]);
  int status = 0;
  // Waiting before reading could deadlock on a full pipe.
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

size_t ExpectHelpListsEveryTableFlag(const std::string& program) {
  goflag::FlagSet expected("x", goflag::ErrorHandling::kContinueOnError);
  size_t flags = 0;
  for (const auto& table : goflag::RegisteredFlagTables()) {
    goflag::RegisterFlagTable(table, expected);
    flags += table.size();
  }
  std::ostringstream want;
  expected.SetOutput(&want);
  expected.PrintDefaults();
  auto [code, err] = RunForStderr(BuildDir() + "/bin/" + program, {"-h"});
  EXPECT_EQ(code, 2) << program;
  std::vector<std::string> entries = Entries(want.str());
  EXPECT_EQ(entries.size(), flags) << "a name is in two tables";
  for (const std::string& e : entries) EXPECT_NE(err.find(e), std::string::npos) << program << " lacks\n" << e;
  return flags;
}

}  // namespace tarvex::testing
