#include "pellix/server/utils/deploy_tarball.h"

#include "glog/glog.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/panic.h"

namespace pellix::server::utils {

util::utils::Args TarballArgs(const std::string& tarballPath, const std::string& destDir,
                              const std::vector<std::string>& exclude) {
  util::utils::Args args;
  for (const auto& e : exclude) args.emplace_back("--exclude=" + e);
  for (const char* a : {"--acls", "--preserve-permissions", "--same-owner", "--selinux", "--xattrs",
                        "--xattrs-include=security.capability", "-xf"}) {
    args.emplace_back(a);
  }
  args.emplace_back(tarballPath);
  args.emplace_back("-C");
  args.emplace_back(destDir);
  const std::string gz = ".gz";
  if (tarballPath.size() >= gz.size() && tarballPath.compare(tarballPath.size() - gz.size(), gz.size(), gz) == 0) {
    const std::string& pigz = util::utils::Paths().pigz;
    args.emplace_back("-I");
    args.emplace_back(util::utils::RegularFileExists(pigz) ? pigz : "gzip");
  } else {
    args.emplace_back("-a");
  }
  return args;
}

util::errors::Error DeployTarball(const std::string& tarballPath, const std::string& destDir,
                                  const std::vector<std::string>& exclude) {
  if (!util::utils::RegularFileExists(tarballPath)) {
    glog::Info(tarballPath + " does not exists.");
    return {};
  }
  util::utils::Args args = TarballArgs(tarballPath, destDir, exclude);
  glog::Info("tar ball arguments: [tar " + util::utils::ShownArgs(args) + "]");
  auto [out, err] = util::utils::ExUtils().Execute("tar", args);
  return err;
}

void MaybeDeployTarball(const std::string& tarballPath, const std::string& destDir,
                        const std::vector<std::string>& exclude) {
  if (auto err = DeployTarball(tarballPath, destDir, exclude)) util::utils::Panic(err.Message());
}

}  // namespace pellix::server::utils
