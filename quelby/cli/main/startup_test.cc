// quelby_cli's flag help against the linked modules' flag tables: every flag
// of every table registered at start-up is listed with its type, default and
// help text exactly as the table gives them.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "pellix/server/service/service.h"
#include "quelby/cli/main/startup.h"
#include "util/goflag/flag_table.h"

namespace quelby::cli::main {
namespace {

std::string BuildDir() {
  const char* b = std::getenv("TARVEX_BUILD_DIR");
  return b ? b : "build";
}

// Runs the program and returns its exit code and standard error.
std::pair<int, std::string> RunForStderr(const std::string& path, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The help entries ("  -name type\n    \tusage (default x)\n") of a listing.
std::vector<std::string> Entries(const std::string& listing) {
  std::vector<std::string> out;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("  -", 0) == 0) {
      out.push_back(line + "\n");
    } else if (!out.empty()) {
      out.back() += line + "\n";
    }
  }
  return out;
}

void ExpectHelpListsEveryTableFlag(const std::string& program) {
  ASSERT_FALSE(goflag::RegisteredFlagTables().empty());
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
  EXPECT_EQ(code, 2);
  std::vector<std::string> entries = Entries(want.str());
  EXPECT_EQ(entries.size(), flags);
  for (const std::string& e : entries) EXPECT_NE(err.find(e), std::string::npos) << program << " lacks\n" << e;
}

TEST(StartupTest, QuelbyCliHelpListsEveryFlagOfTheLinkedModules) {
  InitLinkedModules();
  ExpectHelpListsEveryTableFlag("quelby_cli");
}

TEST(StartupTest, StartUpBuildsTheCatalogueWithEveryService) {
  InitLinkedModules();
  InitLinkedModules();
  const auto& c = pellix::server::service::Services();
  EXPECT_TRUE(c.KSupportAllServices);
  EXPECT_GE(c.KAllServices.size(), 42u);
  EXPECT_EQ(c.KVMTypeServices.size(), 1u);
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  std::string p(path);
  EXPECT_EQ(p.substr(p.size() - std::string(":/home/tarvex/software/sprall/bin").size()),
            ":/home/tarvex/software/sprall/bin");
}

}  // namespace
}  // namespace quelby::cli::main
