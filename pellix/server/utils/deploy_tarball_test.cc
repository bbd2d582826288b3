#include "pellix/server/utils/deploy_tarball.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/utils/node_paths.h"

namespace pellix::server::utils {
namespace {

const std::vector<std::string> kFixed = {"--acls", "--preserve-permissions", "--same-owner", "--selinux",
                                         "--xattrs", "--xattrs-include=security.capability", "-xf"};

// A stand-in tar first on PATH that writes each argument on a line of its
// own to a record file and exits with the status in <dir>/tar_status.
class DeployTarballTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_paths_ = util::utils::Paths();
    const char* path = ::getenv("PATH");
    saved_path_ = path ? path : "";
    had_path_ = path != nullptr;
    ::mkdir(dir_.Path("bin").c_str(), 0755);
    std::ofstream f(dir_.Path("bin/tar"));
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << dir_.Path("record") << "\n"
      << "exit $(cat " << dir_.Path("tar_status") << " 2>/dev/null || echo 0)\n";
    f.close();
    ::chmod(dir_.Path("bin/tar").c_str(), 0755);
    ::setenv("PATH", (dir_.Path("bin") + ":" + saved_path_).c_str(), 1);
    std::ofstream(dir_.Path("pigz")) << "";
    util::utils::Paths().pigz = dir_.Path("pigz");
  }
  void TearDown() override {
    util::utils::Paths() = saved_paths_;
    if (had_path_) {
      ::setenv("PATH", saved_path_.c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  std::string Tarball(const std::string& name) {
    std::ofstream(dir_.Path(name)) << "not really a tarball";
    return dir_.Path(name);
  }
  bool Ran() { return std::ifstream(dir_.Path("record")).good(); }
  std::vector<std::string> Recorded() {
    std::ifstream f(dir_.Path("record"));
    std::vector<std::string> out;
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> Want(const std::vector<std::string>& excludes, const std::string& tarball,
                                const std::vector<std::string>& tail) {
    std::vector<std::string> v;
    for (const auto& e : excludes) v.push_back("--exclude=" + e);
    v.insert(v.end(), kFixed.begin(), kFixed.end());
    v.insert(v.end(), {tarball, "-C", dir_.Path("dest")});
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  }

  ::tarvex::testing::ScopedTempDir dir_{"deploy_tarball_test"};
  util::utils::NodePaths saved_paths_;
  std::string saved_path_;
  bool had_path_ = false;
};

TEST_F(DeployTarballTest, ArgumentVectors) {
  struct Case {
    std::string name;
    std::vector<std::string> excludes;
    enum { kPigz, kNoPigz, kPigzDir } pigz;
    std::vector<std::string> tail;
  };
  const std::string pigz = dir_.Path("pigz");
  const std::vector<Case> cases = {
      {"pkg.tar.gz", {"etc/a.conf", "bin/b"}, Case::kPigz, {"-I", pigz}},
      {"pkg.tar.gz", {"etc/a.conf", "bin/b"}, Case::kNoPigz, {"-I", "gzip"}},
      {"pkg.gz", {}, Case::kPigzDir, {"-I", "gzip"}},
      {"pkg.tgz", {}, Case::kPigz, {"-a"}},
      {"pkg.tar", {"x"}, Case::kPigz, {"-a"}},
      {"pkg.tar.gz.bak", {}, Case::kPigz, {"-a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " pigz=" + std::to_string(c.pigz));
    ::remove(dir_.Path("record").c_str());
    util::utils::Paths().pigz = c.pigz == Case::kPigz ? pigz : c.pigz == Case::kNoPigz ? dir_.Path("none") : dir_.path();
    std::string tarball = Tarball(c.name);
    EXPECT_FALSE(DeployTarball(tarball, dir_.Path("dest"), c.excludes));
    EXPECT_EQ(Recorded(), Want(c.excludes, tarball, c.tail));
  }
}

TEST_F(DeployTarballTest, MissingOrNotRegularOnlyLogs) {
  ::mkdir(dir_.Path("pkg.tar.gz").c_str(), 0755);
  for (const std::string& p : {dir_.Path("missing.tar.gz"), dir_.Path("pkg.tar.gz")}) {
    EXPECT_FALSE(DeployTarball(p, dir_.Path("dest"), {}));
    MaybeDeployTarball(p, dir_.Path("dest"), {});
  }
  EXPECT_FALSE(Ran());
}

TEST_F(DeployTarballTest, FailingTarIsReturned) {
  std::ofstream(dir_.Path("tar_status")) << "2";
  std::string tarball = Tarball("pkg.tgz");
  auto err = DeployTarball(tarball, dir_.Path("dest"), {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("Failed to execute [tar --acls", 0), 0u) << err.Message();
  EXPECT_NE(err.Message().find("exit status 2"), std::string::npos) << err.Message();
}

TEST_F(DeployTarballTest, FailingTarEndsProgramInMaybeDeploy) {
  std::ofstream(dir_.Path("tar_status")) << "2";
  std::string tarball = Tarball("pkg.tgz");
  EXPECT_EXIT(MaybeDeployTarball(tarball, dir_.Path("dest"), {}), ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace pellix::server::utils
