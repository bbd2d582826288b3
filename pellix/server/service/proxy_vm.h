// The proxy VM: installing a new proxy VM package that a software update
// left, reading the VM's executable list and asking whether the VM runs.
#ifndef PELLIX_SERVER_SERVICE_PROXY_VM_H_
#define PELLIX_SERVER_SERVICE_PROXY_VM_H_

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/system_context.h"

namespace pellix::server::service {

using util::errors::Error;
using util::errors::Result;

// Files of the proxy VM directory.
inline constexpr const char* kCloudInitDiskName = "cloudInit.qcow2";
inline constexpr const char* kWorkingRamdiskName = "ramdisk.qcow2";
inline constexpr const char* kBaseRamdiskName = "ramdisk-base.qcow2";
inline constexpr const char* kExecListName = "exec_list.conf";

// Held for the whole of one upgrade.
std::mutex& proxyVMUpgradeLock();

// Why the package cannot be trusted: it must be a regular file (not a link)
// owned by root or by this process's user and writable by no one else, in
// a directory of the same kind. Empty when it can.
std::string UntrustedPackageReason(const std::string& packagePath);

// Installs a waiting proxy VM package into the proxy VM directory and
// removes it. The existence checks, directory creation, removal and renaming
// go through sc's file system; the regular-file checks, the trust check and
// the unpacking act on the real one. A package that fails the trust check or
// does not unpack stays where it is.
Error ServiceHandlerChackAndUpgradeProxyVM(const util::utils::Context& ctx, const util::utils::SystemContext& sc);

// The non-empty lines of the file, as written; a missing file reads empty.
std::pair<std::set<std::string>, Error> getVMServiceList(const std::string& filePath);

// Whether the VM's state is "running".
bool CheckVMRunning(const std::string& vmName);

// Gives the catalogue build the proxy-VM upgrade, the executable list and
// the two initialisation waits.
void InstallServiceHandlerHooks();

}  // namespace pellix::server::service

#endif  // PELLIX_SERVER_SERVICE_PROXY_VM_H_
