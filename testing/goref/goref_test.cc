// Runs generated cases through Go (goref.go, built here with the go tool)
// and through our libraries, and compares the answers.
//
// GOREF_CASES sets the number of cases per area, GOREF_SEED the seed,
// GOREF_INDEX replays the one case of that index and GOREF_SHOW the number of
// differing cases printed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/goref/cases.h"

extern char** environ;

namespace goref {
namespace {

std::string Env(const char* name, const std::string& def) {
  // A variable that is set but empty counts as unset, so an empty GOREF_INDEX runs the whole
  // range.
  const char* v = std::getenv(name);
  return v && *v ? v : def;
}

// Runs argv with the given environment additions; stdin/stdout from/to files
// when given. The exit status, or -1 when it could not start.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env_add, const std::string& in,
        const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!in.empty()) posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  if (!out.empty()) posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.insert(env.end(), env_add.begin(), env_add.end());
  // The pointers lead into argv and env, so neither may change between here and the spawn;
  // posix_spawnp needs both arrays ended by a null.
  std::vector<char*> av, ev;
  for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  for (auto& e : env) ev.push_back(const_cast<char*>(e.c_str()));
  av.push_back(nullptr);
  ev.push_back(nullptr);
  pid_t pid;
  // Without a slash in av[0] the program is looked up in PATH. An error comes back as the result,
  // not in errno.
  int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  // A child ended by a signal has no exit status and gives -1 too, so a crash cannot pass for the
  // 0 that callers test for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first fixed path that is executable wins; the bare name leaves the search of PATH to
// posix_spawnp in Spawn.
std::string GoTool() {
  for (const char* p : {"/usr/lib/go-1.19/bin/go", "/usr/lib/go/bin/go", "/usr/bin/go"})
    if (access(p, X_OK) == 0) return p;
  return "go";
}

class GoRef : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. A failed build is only recorded in built_;
  // Compare turns it into a test failure.
  static void SetUpTestSuite() {
    dir_ = Env("TARVEX_BUILD_DIR", "/tmp") + "/testing/goref";
    std::string src = Env("TARVEX_SOURCE_DIR", "../..") + "/testing/goref/goref.go";
    // Offline and independent of the caller's home: every Go directory
    // lives in the build tree.
    std::vector<std::string> env = {"GO111MODULE=off", "GOPROXY=off", "GOFLAGS=", "CGO_ENABLED=0",
                                    "GOCACHE=" + dir_ + "/gocache", "GOPATH=" + dir_ + "/gopath",
                                    "HOME=" + dir_, "GOTMPDIR="};
    Spawn({"mkdir", "-p", dir_}, {}, "", "");
    built_ = Spawn({GoTool(), "build", "-o", dir_ + "/goref", src}, env, "", "") == 0;
  }

  // Runs the cases of one area; failures name the seed and the index.
  void RunArea(Area area, uint64_t default_cases) {
    uint64_t seed = std::stoull(Env("GOREF_SEED", "1"));
    uint64_t count = std::stoull(Env("GOREF_CASES", std::to_string(default_cases)));
    std::string only = Env("GOREF_INDEX", "");
    std::vector<uint64_t> indexes;
    // A given index replaces the range and need not lie in it: GOREF_INDEX=4711 runs one case even
    // where the count is 3000. Generate depends only on area, seed and index, so a replay gets the
    // same case as the full run.
    if (!only.empty()) indexes.push_back(std::stoull(only));
    else
      for (uint64_t i = 0; i < count; ++i) indexes.push_back(i);
    std::vector<Case> cases;
    for (uint64_t i : indexes) cases.push_back(Generate(area, seed, i));
    Compare(area, cases, indexes, "seed " + std::to_string(seed), "GOREF_SEED=" + std::to_string(seed) + " GOREF_INDEX=");
  }

  // Runs the fixed cases of one area; failures name the row.
  void RunTable(Area area) {
    std::vector<Case> cases = Table(area);
    std::vector<uint64_t> rows;
    for (uint64_t i = 0; i < cases.size(); ++i) rows.push_back(i);
    Compare(area, cases, rows, "table", "row ");
  }

  // Writes all cases to one file, runs goref once over it and pairs the k-th answer line with the
  // k-th case. indexes runs parallel to cases and maps a position back to the number that replays
  // it. A failed ASSERT returns from here at once, so the steps after it can rely on what it
  // checked.
  void Compare(Area area, const std::vector<Case>& cases, const std::vector<uint64_t>& indexes,
               const std::string& what, const std::string& replay) {
    ASSERT_TRUE(built_) << "go build of goref.go failed (is golang-go installed?)";
    uint64_t show = std::stoull(Env("GOREF_SHOW", "5"));
    bool one = cases.size() == 1;
    // Per process, so runs side by side do not share files.
    std::string name = dir_ + "/" + AreaName(area) + "." + std::to_string(getpid());
    {
      // The end of this block closes and so flushes the stream; goref could otherwise read a file
      // cut short.
      std::ofstream f(name + ".cases");
      for (const Case& c : cases) f << EncodeLine(c) << "\n";
    }
    ASSERT_EQ(Spawn({dir_ + "/goref"}, {}, name + ".cases", name + ".answers"), 0);
    std::ifstream f(name + ".answers");
    std::remove((name + ".cases").c_str());
    std::string line;
    // The first differing case beats SIZE_MAX, and the strict comparison below keeps the earlier
    // of two equals: lengths 40, 25, 25 pick the second case.
    size_t failures = 0, skipped = 0, shortest = 0, shortest_len = SIZE_MAX;
    std::string report;
    static const std::regex kIntRange("range can't iterate over -?[0-9]+$");
    for (size_t k = 0; k < cases.size(); ++k) {
      ASSERT_TRUE(std::getline(f, line)) << "goref gave " << k << " answers for " << cases.size() << " cases";
      Answer go;
      ASSERT_TRUE(DecodeLine(line, &go));
      // Go 1.19 has no range over an integer; ours has.
      if (area == Area::kTemplate && go[0] == "xerr" && std::regex_search(go[1], kIntRange)) {
        // Left out before Ours is called, and counted apart so that the summary shows how many
        // cases went uncompared.
        ++skipped;
        continue;
      }
      Answer ours = Ours(cases[k]);
      if (ours == go) continue;
      ++failures;
      size_t len = EncodeLine(cases[k]).size();
      if (len < shortest_len) {
        shortest_len = len;
        shortest = k;
      }
      if (failures <= show || one)
        report += "\nindex " + std::to_string(indexes[k]) + ": " + Show(cases[k]) + "\n  go:   " + Show(go) +
                  "\n  ours: " + Show(ours);
    }
    std::remove((name + ".answers").c_str());
    std::cout << AreaName(area) << ": " << cases.size() << " cases, " << what << ", " << failures << " differ, "
              << skipped << " left out (integer range)\n";
    if (failures) {
      ADD_FAILURE() << failures << " of " << cases.size() << " " << AreaName(area) << " cases differ (" << what
                    << "); the shortest, index " << indexes[shortest] << " (" << replay << indexes[shortest]
                    << "):\n"
                    << Show(cases[shortest]) << "\n  ours: " << Show(Ours(cases[shortest])) << "\nfirst ones:" << report;
    }
  }

  // Static because gtest builds a new fixture object for each test, while the directory and the
  // build result serve the whole suite.
  static std::string dir_;
  static bool built_;
};
std::string GoRef::dir_;
bool GoRef::built_ = false;

// GOREF_CASES and GOREF_INDEX apply to each of the four generated areas; the two table tests
// ignore both.
TEST_F(GoRef, Templates) { RunArea(Area::kTemplate, 3000); }
TEST_F(GoRef, Fmt) { RunArea(Area::kFmt, 3000); }
TEST_F(GoRef, Json) { RunArea(Area::kJson, 3000); }
TEST_F(GoRef, Flags) { RunArea(Area::kFlag, 2000); }
TEST_F(GoRef, TemplateTable) { RunTable(Area::kTemplate); }
TEST_F(GoRef, FmtTable) { RunTable(Area::kFmt); }

// The 256 byte values include tab and newline, which would break the line format if written
// unencoded. The empty last field must come back as a field.
TEST(GoRefFormat, LinesRoundTripEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::vector<std::string> back;
  ASSERT_TRUE(DecodeLine(EncodeLine({"t", all, ""}), &back));
  EXPECT_EQ(back, (std::vector<std::string>{"t", all, ""}));
  EXPECT_FALSE(DecodeLine("0g", &back));
}

// Needs no Go tool. Compares runs of 20 cases as a whole, since two seeds may agree on a single
// index.
TEST(GoRefCases, SameSeedSameCases) {
  for (Area a : {Area::kTemplate, Area::kFmt, Area::kJson, Area::kFlag}) {
    std::vector<Case> x, y, z;
    for (uint64_t i = 0; i < 20; ++i) {
      x.push_back(Generate(a, 7, i));
      y.push_back(Generate(a, 7, i));
      z.push_back(Generate(a, 8, i));
    }
    EXPECT_EQ(x, y) << AreaName(a);
    EXPECT_NE(x, z) << AreaName(a);
  }
}

}  // namespace
}  // namespace goref
