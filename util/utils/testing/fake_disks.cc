#include "util/utils/testing/fake_disks.h"

#include <filesystem>
#include <fstream>

#include "util/utils/lsblk_utils.h"
#include "util/utils/node_paths.h"

namespace util::utils::testing {

namespace fs = std::filesystem;

namespace {

std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void Link(const std::string& target, const std::string& link) {
  fs::create_directories(fs::path(link).parent_path());
  fs::remove(link);
  fs::create_symlink(target, link);
}

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

bool IsNvme(const FakeDisk& d) { return d.path.find("nvme") != std::string::npos; }

std::string LsblkLine(const FakeDisk& d) {
  return "TYPE=\"disk\" NAME=\"" + d.path + "\" PKNAME=\"\" FSTYPE=\"\" MOUNTPOINT=\"\" UUID=\"\" LABEL=\"\" VENDOR=\"" +
         (IsNvme(d) ? "" : d.vendor) + "\" MODEL=\"" + d.model + "\" SERIAL=\"" + d.serial + "\" ROTA=\"" +
         (d.ssd ? "0" : "1") + "\" SIZE=\"" + std::to_string(d.capacity) + "\" RM=\"0\" HCTL=\"" +
         (IsNvme(d) ? "" : d.address) + "\" DISC-MAX=\"0\" MAJ:MIN=\"8:0\" TRAN=\"" + d.tran + "\"";
}

}  // namespace

void AddFakeDisks(RecordingRunner& runner, const std::vector<FakeDisk>& disks) {
  const std::string root = Paths().root_dir;
  std::vector<std::string> lsblkArgs = {"/usr/bin/lsblk", "-npPb", "-o", kLsBlkColumns};
  std::string all, nvmeList = "Node SN Model\n---- -- -----\n";
  runner.Answer({"/usr/bin/sg_map", "-a"}, "");
  for (const auto& d : disks) {
    const std::string base = Base(d.path);
    Write(root + d.path, "");
    Write(root + "/sys/block/" + base + "/queue/rotational", d.ssd ? "0\n" : "1\n");
    runner.Answer({"/usr/bin/cat", root + "/sys/block/" + base + "/queue/rotational"}, d.ssd ? "0" : "1");
    if (IsNvme(d)) {
      std::string dev = root + "/sys/devices/pci0000:5d/0000:5d:00.0/" + d.address;
      fs::create_directories(dev);
      Link(dev, root + "/sys/block/" + base + "/device/device");
      nvmeList += d.path + " " + d.serial + " " + d.model + "\n";
      runner.Answer({"/usr/sbin/nvme", "id-ctrl", d.path},
                    "NVME Identify Controller:\nvid       : 0x144d\nsn        : " + d.serial + "\nmn        : " +
                        d.model + "\nfr        : 1.0\n");
    } else {
      std::string dev = root + "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0/" + d.address;
      fs::create_directories(dev);
      Link(dev, root + "/sys/block/" + base + "/device");
    }
    runner.Answer({"/usr/bin/sg_inq", d.path},
                  "standard INQUIRY:\n Vendor identification: " + d.vendor + "\n Product identification: " + d.model +
                      "\n Product revision level: 0001\n Unit serial number: " + d.serial + "\n");
    runner.Answer({"/usr/bin/sg_readcap", d.path},
                  "Read Capacity results:\nHence:\n   Device size: " + std::to_string(d.capacity) + " bytes\n");
    std::vector<std::string> one = lsblkArgs;
    one.push_back(d.path);
    runner.Answer(one, LsblkLine(d));
    all += LsblkLine(d) + "\n";
  }
  runner.Answer(lsblkArgs, all);
  runner.Answer({"/usr/sbin/nvme", "list"}, nvmeList);
}

}  // namespace util::utils::testing
