#include "testing/base/scoped_temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace tarvex::testing {

namespace fs = std::filesystem;

std::string TempRoot() {
  const char* dir = getenv("TMPDIR");
  std::string root = dir && *dir ? dir : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

namespace {

// A death-test child re-runs its test's set-up in a fresh process and dies
// without running destructors, so its directories go under one root that its
// parent removes at exit.
constexpr char kChildRoot[] = "/tarvex_death_test.";

bool IsDeathTestChild() {
  static const bool child = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return cmdline.find("--gtest_internal_run_death_test") != std::string::npos;
  }();
  return child;
}

class ChildRootReaper {
 public:
  ChildRootReaper() : root_(TempRoot()) {}
  ~ChildRootReaper() {
    if (IsDeathTestChild()) return;
    const std::string name = kChildRoot + std::to_string(getpid());
    std::error_code ec;
    fs::remove_all(root_ + name, ec);
    fs::remove_all(TempRoot() + name, ec);
  }

 private:
  const std::string root_;
};

const ChildRootReaper reaper;

}  // namespace

ScopedTempDir::ScopedTempDir(std::string_view prefix) {
  std::string parent = TempRoot();
  if (IsDeathTestChild()) {
    parent += kChildRoot + std::to_string(getppid());
    mkdir(parent.c_str(), 0700);
  }
  std::string tmpl = parent + "/" + std::string(prefix) + ".XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::perror(("mkdtemp " + tmpl).c_str());
    std::abort();
  }
  path_ = buf.data();
}

ScopedTempDir::~ScopedTempDir() { Remove(); }

std::string ScopedTempDir::Path(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void ScopedTempDir::Remove() {
  if (removed_) return;
  removed_ = true;
  std::error_code ec;
  if (fs::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  // A test may have taken away its own access to a subdirectory: give it
  // back, one level deeper each pass, and try again.
  for (int pass = 0; pass < 4 && fs::exists(path_, ec); ++pass) {
    chmod(path_.c_str(), 0700);
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        chmod(it->path().c_str(), 0700);
      }
    }
    ec.clear();
    fs::remove_all(path_, ec);
  }
}

}  // namespace tarvex::testing
