// The four shell scripts that a converter VM runs through Run Command to
// make an imported Linux disk bootable in Azure: find and mount the guest's
// root, mount its other file systems, add the Hyper-V drivers to its
// initramfs images and set its network to DHCP, unmount everything.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CONVERSION_SCRIPTS_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CONVERSION_SCRIPTS_H_

#include <string>
#include <vector>

namespace tarvex::pellix::cloud::azure {

// Where the guest's root file system is mounted on the converter VM.
extern const char kConversionMountPoint[];

struct ConversionScripts {
  std::vector<std::string> setup;
  std::vector<std::string> mount;
  std::vector<std::string> install;
  std::vector<std::string> unmount;
};

// The scripts for the comma-separated custom mount points; false, with
// 'why' set, when one of them is not an absolute path of letters, digits,
// ".", "_", "-" and "/" without "..".
bool BuildConversionScripts(const std::string& custom_mount_points, ConversionScripts* scripts, std::string* why);

// A script as the converter VM receives it: the frame of the run command
// (without "set -e" when 'keep_going'), the lines, the completion line.
std::string FramedScript(const std::vector<std::string>& lines, bool keep_going);

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CONVERSION_SCRIPTS_H_
