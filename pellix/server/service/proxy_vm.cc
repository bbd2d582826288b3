#include "pellix/server/service/proxy_vm.h"

#include <sys/stat.h>
#include <unistd.h>

#include "glog/glog.h"
#include "pellix/server/service/service.h"
#include "pellix/server/service/service_checks.h"
#include "pellix/server/utils/deploy_tarball.h"
#include "util/hal/node_model_seam.h"
#include "util/utils/file_util.h"
#include "util/utils/fs.h"
#include "util/utils/node_paths.h"
#include "util/utils/virsh_utils.h"

namespace pellix::server::service {
namespace {

std::string Join(const std::string& dir, const char* name) { return dir + "/" + name; }

// Why a file or directory may be changed by someone but root and us.
std::string OwnerProblem(const struct stat& st, const std::string& what) {
  uid_t me = ::geteuid();
  if (st.st_uid != 0 && st.st_uid != me) return what + " is owned by uid " + std::to_string(st.st_uid);
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return what + " is writable by group or others";
  return "";
}

}  // namespace

std::mutex& proxyVMUpgradeLock() {
  static std::mutex mu;
  return mu;
}

std::string UntrustedPackageReason(const std::string& packagePath) {
  struct stat st {};
  if (::lstat(packagePath.c_str(), &st) != 0) return "cannot examine it";
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (std::string p = OwnerProblem(st, "it"); !p.empty()) return p;
  std::string dir = util::utils::DirName(packagePath);
  struct stat dst {};
  if (::lstat(dir.c_str(), &dst) != 0) return "cannot examine its directory " + dir;
  if (!S_ISDIR(dst.st_mode)) return "its directory " + dir + " is not a directory";
  return OwnerProblem(dst, "its directory " + dir);
}

Error ServiceHandlerChackAndUpgradeProxyVM(const util::utils::Context&, const util::utils::SystemContext& sc) {
  std::lock_guard<std::mutex> lock(proxyVMUpgradeLock());
  const auto& paths = util::utils::Paths();
  const std::string& pkg = paths.proxy_vm_package;
  const std::string& dir = paths.proxy_vm_dir;
  const std::string cloudInit = Join(dir, kCloudInitDiskName);
  const std::string ramdisk = Join(dir, kWorkingRamdiskName);
  const std::string baseRamdisk = Join(dir, kBaseRamdiskName);
  util::utils::FSUtil fs = sc.GetFSUtil();

  auto [exists, err] = fs.Exists(pkg);
  if (err) return Error::Wrap(err, "failed to check if vm data dir " + pkg + " exists");
  if (!exists) {
    glog::V(2).Infof("no new proxy vm package at %s to upgrade.", pkg);
    return Error();
  }
  if (std::string why = UntrustedPackageReason(pkg); !why.empty()) {
    return Error::New("refusing proxy vm package " + pkg + ": " + why);
  }
  glog::Infof("Found proxy vm package at %s. Upgrading %s...", pkg, dir);

  if (auto [changed, derr] = fs.EnsureDir(dir, 0755); derr) {
    return Error::Wrap(derr, "failed to ensure dir " + dir + " exists");
  }

  auto [hasCloudInit, cerr] = fs.Exists(cloudInit);
  if (cerr) return Error::Wrap(cerr, "failed to check if cloud init disk " + cloudInit + " exitsts");
  if (hasCloudInit) {
    if (Error rerr = fs.fs().Remove(cloudInit); !rerr) {
      glog::Infof("removed old cloud init disk %s", cloudInit);
    } else if (util::utils::IsNotExist(rerr)) {
      glog::Infof("old cloud init disk %s not found, continueing with upgrade...", cloudInit);
    } else {
      return Error::Wrap(rerr, "failed to remove old cloud init " + cloudInit);
    }
  }

  glog::Infof("Extracting %s at %s", pkg, dir);
  if (Error terr = pellix::server::utils::DeployTarball(pkg, dir, {})) {
    return Error::Wrap(terr, "failed to extract proxy vm package " + pkg);
  }

  if (!util::utils::RegularFileExists(baseRamdisk)) {
    glog::Infof("Moving ramdisk %s to base location %s", ramdisk, baseRamdisk);
    if (Error merr = fs.fs().Rename(ramdisk, baseRamdisk)) {
      return Error::Wrap(merr, "failed to move ramdisk " + ramdisk + " to " + baseRamdisk);
    }
  }
  if (util::utils::RegularFileExists(ramdisk)) {
    glog::Infof("Removing old ramdisk %s", ramdisk);
    if (Error rerr = fs.fs().Remove(ramdisk)) return Error::Wrap(rerr, "failed to remove proxy ramdisk " + ramdisk);
  }
  glog::Info("Successfully installed new proxy vm package.");
  if (Error rerr = fs.fs().Remove(pkg)) return Error::Wrap(rerr, "failed to remove proxy package " + pkg);
  return Error();
}

std::pair<std::set<std::string>, Error> getVMServiceList(const std::string& filePath) {
  auto [data, err] = util::utils::ReadFile(filePath);
  std::set<std::string> out;
  if (err) return {out, Error()};
  size_t pos = 0;
  while (pos <= data.size()) {
    size_t nl = data.find('\n', pos);
    std::string line = data.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty()) out.insert(line);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return {out, Error()};
}

bool CheckVMRunning(const std::string& vmName) {
  auto [state, err] = util::utils::GetVMState(vmName);
  if (err) {
    glog::Error("Error getting vmstate. Err: ", err.Message());
    return false;
  }
  return state == "running";
}

std::pair<std::vector<int64_t>, Error> Service::VMServiceStatus() const {
  if (util::hal::CanLaunchTarvexServiceAsVM() && !util::utils::RegularFileExists(util::utils::Paths().ovs_disabled_marker)) {
    if (!CheckVMRunning("proxy")) return {{}, Error::New("VM is down.")};
    return {{}, Error()};
  }
  glog::V(2).Info("Virtualization not enabled on the platform. VM is not running");
  return {{}, Error()};
}

void InstallServiceHandlerHooks() {
  ServiceHandlerHooks& h = Hooks();
  h.ServiceHandlerChackAndUpgradeProxyVM = [](const util::utils::SystemContext& sc) {
    return ServiceHandlerChackAndUpgradeProxyVM(util::utils::Context::Background(), sc);
  };
  h.getVMServiceList = [](const std::string& path) { return getVMServiceList(path).first; };
  h.waitForLocalhostInitFunc = waitForLocalhostInitFunc;
  h.defaultWaitForInitFunc = defaultWaitForInitFunc;
}

}  // namespace pellix::server::service
