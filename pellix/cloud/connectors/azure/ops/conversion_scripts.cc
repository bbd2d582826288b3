/*
 * Builds the text of the shell scripts that prepare a guest disk; nothing is executed here.
 * BuildConversionScripts checks the custom mount points and hands the same list to MountScript and
 * UnmountScript, which walk it in opposite directions. The scripts share state through files on
 * the converter VM: setup writes /tmp/import_supported, and the guard at the head of the other
 * three reads it and exits with success if the guest is not supported. They are meant to run in
 * the order setup, mount, install, unmount.
 */
#include "pellix/cloud/connectors/azure/ops/conversion_scripts.h"

#include <algorithm>
#include <cctype>

#include "util/misc/subprocess.h"

namespace tarvex::pellix::cloud::azure {

const char kConversionMountPoint[] = "/tmp/tarvex_mount";

namespace {

using util::misc::ShellQuote;

// These strings are built at run time in the order they are written, and the command constants
// further down are assembled from them. They must stay above those constants, which would
// otherwise read strings not yet constructed.
const std::string kMp = kConversionMountPoint;
const std::string kSudo = "/usr/bin/sudo";
const std::string kChroot = "/usr/sbin/chroot";
const std::string kMount = "/bin/mount";
const std::string kUmount = "/bin/umount";

// Values from the guest (partitions, file names, versions) travel in shell
// variables that are always expanded inside double quotes, and reach a
// command in the guest as positional arguments of "bash -c", never as part
// of its command text.

const char kGuard[] =
    "if [ \"$(cat /tmp/import_supported)\" = 'not_supported' ]; then echo 'not supported'; exit 0; fi";

// Finds the guest's root by trying, in turn, mapped devices ending in "root", plain partitions,
// and active LVM volumes. The search is skipped when the mount directory exists already. If no
// root is found, the release files cannot be read, both counts are 0 and the guest is marked
// not_supported. The last command prints the marker file, and that output is how the caller learns
// the result; touch creates the file so that it can be printed for a supported guest too.
std::string SetupScript() {
  const std::string mount = kSudo + " " + kMount;
  const std::string umount = kSudo + " " + kUmount;
  // The partition filter keeps /dev/sdc1 but drops /dev/sda1, and a partition counts as root when
  // it holds /etc. LVM members cannot be mounted directly, so they are left to the vgchange step.
  // The loop reads from a redirected file and not from a pipe, because a pipe could run it in a
  // subshell and lose found_root. In the lvscan line "ACTIVE '/dev/centos/root' ...", awk takes
  // the second field and tr strips its quotes, giving /dev/centos/root.
  return "touch /tmp/import_supported\n"
         "if [ ! -d " + kMp + " ]; then\n"
         "  mkdir -p " + kMp + "\n"
         "  found_root=false\n"
         "  if ls /dev/mapper/*root > /dev/null 2>&1; then\n"
         "    for dev in /dev/mapper/*root; do\n"
         "      " + mount + " \"$dev\" " + kMp + " && found_root=true && break\n"
         "    done\n"
         "  else\n"
         "    " + kSudo + " fdisk -l | grep -E '^/dev/(sd|xvd|nvme|vd)[a-z]*[0-9]' | grep -E -v 'sda|xvda|nvme0|vda' "
         "| cut -d' ' -f1 > /tmp/partitions.txt\n"
         "    while IFS= read -r part; do\n"
         "      echo 'Will mount' \"$part\"\n"
         "      echo 'filesystem info ' \"$(lsblk --fs --paths | grep -F -- \"$part\")\"\n"
         "      if [ \"$(lsblk -f -p | grep -F -- \"$part\" | grep -c 'LVM')\" -eq 1 ]; then\n"
         "        echo 'not mounting' \"$part\"\n"
         "        continue\n"
         "      fi\n"
         "      " + mount + " \"$part\" " + kMp + " 2>/dev/null\n"
         "      if [ -d " + kMp + "/etc ]; then\n"
         "        found_root=true\n"
         "        break\n"
         "      fi\n"
         "      " + umount + " " + kMp + " 2>/dev/null\n"
         "    done < /tmp/partitions.txt\n"
         "  fi\n"
         "  if [ \"$found_root\" = false ]; then\n"
         "    " + kSudo + " vgchange --activate y 2>/dev/null\n"
         "    root_part=\"$(" + kSudo + " lvscan 2>/dev/null | grep 'ACTIVE' | grep 'root' | awk '{print $2}' "
         "| tr -d \"'\" | head -n 1)\"\n"
         "    " + mount + " \"$root_part\" " + kMp + " 2>/dev/null\n"
         "    if [ -d " + kMp + "/etc ]; then\n"
         "      found_root=true\n"
         "    else\n"
         "      " + umount + " " + kMp + " 2>/dev/null\n"
         "    fi\n"
         "  fi\n"
         "  echo \"root found: $found_root\"\n"
         "fi\n"
         "centos=\"$(cat " + kMp + "/etc/*release 2>/dev/null | grep --only-matching --ignore-case 'centos' | wc -l)\"\n"
         "redhat=\"$(cat " + kMp + "/etc/*release 2>/dev/null | grep --only-matching --ignore-case 'Red Hat' | wc -l)\"\n"
         "if [ \"$centos\" -eq 0 ] && [ \"$redhat\" -eq 0 ]; then\n"
         "  echo 'not_supported' > /tmp/import_supported\n"
         "fi\n"
         "cat /tmp/import_supported";
}

// Runs 'command' inside the guest as root; 'command' is a fixed text whose
// values have been quoted already, so it is quoted once more for bash -c.
std::string InGuest(const std::string& command) {
  // Pipes inside 'command' run in the guest, but anything appended to the returned text runs in
  // the converter VM's own shell. That is why files.txt, written by a redirection after InGuest,
  // lands outside the guest.
  return kSudo + " " + kChroot + " " + kMp + " /bin/bash -c " + ShellQuote(command);
}

// An empty /boot is taken as the sign that the system mounts are still to be made. The boot lookup
// ends in head, so an fstab without a /boot line yields an empty string instead of stopping the
// script under "set -e". The /etc volume is mounted before the custom points because their checks
// read the guest's fstab.
std::string MountScript(const std::vector<std::string>& points) {
  const std::string mount = kSudo + " " + kMount;
  std::string s =
      "if [ ! \"$(ls -A " + kMp + "/boot)\" ]; then\n"
      "  " + mount + " -t proc proc " + kMp + "/proc\n"
      "  " + mount + " -t sysfs sys " + kMp + "/sys\n"
      "  " + mount + " -o bind /dev " + kMp + "/dev\n"
      "  if [ -d " + kMp + "/run ]; then\n"
      "    " + mount + " -o rbind /run " + kMp + "/run\n"
      "  fi\n"
      "  boot_partition=\"$(grep '/boot' " + kMp + "/etc/fstab | cut -d' ' -f1 | head -n 1)\"\n"
      "  if [ -n \"$boot_partition\" ]; then\n"
      "    " + mount + " \"$boot_partition\" " + kMp + "/boot\n"
      "  fi\n"
      "fi\n"
      "if ls /dev/mapper/*etc > /dev/null 2>&1; then\n"
      "  for dev in /dev/mapper/*etc; do\n"
      "    " + mount + " \"$dev\" " + kMp + "/etc\n"
      "  done\n"
      "fi";
  // List order is mount order, so a parent such as /var must come before /var/cache. The spaces
  // around the point keep /var from matching a line for /var/log, and a point absent from fstab is
  // passed over.
  for (const std::string& point : points) {
    s += "\nif grep -q -- " + ShellQuote(" " + point + " ") + " " + kMp + "/etc/fstab; then " +
         InGuest("mount " + ShellQuote(point)) + "; fi";
  }
  return s;
}

// Reverses MountScript, and does nothing when /boot is empty. Custom points go in reverse order,
// so /var/cache is released before /var, and they go before /etc, since their checks still read
// its fstab.
std::string UnmountScript(const std::vector<std::string>& points) {
  const std::string umount = kSudo + " " + kUmount;
  std::string s = "if [ \"$(ls -A " + kMp + "/boot)\" ]; then";
  for (auto it = points.rbegin(); it != points.rend(); ++it) {
    s += "\n  if grep -q -- " + ShellQuote(" " + *it + " ") + " " + kMp + "/etc/fstab; then " +
         InGuest("umount " + ShellQuote(*it)) + "; fi";
  }
  // Each directory is released only if it is listed as mounted. /run was bound with rbind and may
  // carry mounts of its own, hence the recursive flag.
  for (const char* dir : {"etc", "proc", "sys", "dev", "run", "boot"}) {
    const std::string path = kMp + "/" + dir;
    const std::string flags = std::string(dir) == "run" ? " --recursive" : "";
    s += "\n  if mount | grep -q -- ' " + path + " '; then " + umount + flags + " " + path + "; fi";
  }
  // The root comes last: it stays busy while anything is mounted below it.
  s += "\n  " + umount + " " + kMp + "\nfi";
  return s;
}

// Leaves the file alone if it exists and holds each 'tested' line as a whole line; otherwise
// replaces the entire content with 'written', losing other lines. The path goes into the script
// unquoted, so 'file' must start with "/" and hold no shell characters. The write goes through
// sudo tee because a plain redirection would be opened with the rights of the calling shell.
std::string WriteGuestFile(const std::string& file, const std::vector<std::string>& tested,
                           const std::vector<std::string>& written) {
  const std::string path = kMp + file;
  std::string test = "test -f " + path;
  for (const std::string& line : tested) test += " && grep -Fxq " + ShellQuote(line) + " " + path;
  std::string lines;
  for (const std::string& line : written) lines += " " + ShellQuote(line);
  return "if " + test + "; then\n  echo 'Not Modifying'\nelse\n  printf '%s\\n'" + lines + " | " + kSudo +
         " tee " + path + " > /dev/null\nfi";
}

// Steps of the repair script.
const std::string kFindInitramfsFilesCommand =
    InGuest("find /boot -name 'initramfs-*.img' | grep -E -v 'kdump[.]img$' | grep -E -v 'rescue'") + " >> files.txt";
// Each row of dracut_run.txt is an image path, a tab and a kernel version. Images are inspected
// from the converter VM, but dracut runs inside the guest. The word "dracut" after the command
// text fills $0, so driver, file and version arrive as $1, $2 and $3.
const std::string kDracutCommand =
    "tab=\"$(printf '\\t')\"\n"
    "while IFS=\"$tab\" read -r file version; do\n"
    "  for driver in hv_vmbus hv_netvsc hv_storvsc; do\n"
    "    if ! " + kSudo + " lsinitrd \"" + kMp + "$file\" | grep -q \"$driver\"; then\n"
    "      " + kSudo + " " + kChroot + " " + kMp +
        " /bin/bash -c 'dracut -f --add-drivers \"$1\" \"$2\" \"$3\"' dracut \"$driver\" \"$file\" \"$version\"\n"
    "    fi\n"
    "  done\n"
    "done < dracut_run.txt";
// NM_CONTROLLED=no is written but not tested: a file that already has the seven tested lines stays
// as it is, with or without that setting.
const std::string kModifyEthoCommand =
    WriteGuestFile("/etc/sysconfig/network-scripts/ifcfg-eth0",
                   {"DEVICE=eth0", "ONBOOT=yes", "BOOTPROTO=dhcp", "TYPE=Ethernet", "USERCTL=no", "PEERDNS=yes",
                    "IPV6INIT=no"},
                   {"DEVICE=eth0", "ONBOOT=yes", "BOOTPROTO=dhcp", "TYPE=Ethernet", "USERCTL=no", "PEERDNS=yes",
                    "IPV6INIT=no", "NM_CONTROLLED=no"});
const std::string kModifyNetworkCommand =
    WriteGuestFile("/etc/sysconfig/network", {"NETWORKING=yes", "HOSTNAME=localhost.localdomain"},
                   {"NETWORKING=yes", "HOSTNAME=localhost.localdomain"});

// Any ".." is refused, even inside a name such as "/a..b". The unsigned char parameter matters
// because isalnum is undefined for negative values.
bool PlainMountPoint(const std::string& point) {
  if (point.empty() || point[0] != '/' || point.find("..") != std::string::npos) return false;
  return std::all_of(point.begin(), point.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '/';
  });
}

}  // namespace

// Items are trimmed, and empty ones are skipped: "/bin, /lib,,/bin" becomes /bin and /lib.
// 'scripts' is filled after the whole list has passed, so a refusal leaves it untouched.
bool BuildConversionScripts(const std::string& custom_mount_points, ConversionScripts* scripts, std::string* why) {
  std::vector<std::string> points;
  size_t start = 0;
  for (;;) {
    const size_t at = custom_mount_points.find(',', start);
    std::string item =
        custom_mount_points.substr(start, at == std::string::npos ? std::string::npos : at - start);
    const size_t b = item.find_first_not_of(" \t");
    const size_t e = item.find_last_not_of(" \t");
    item = b == std::string::npos ? "" : item.substr(b, e - b + 1);
    if (!item.empty()) {
      if (!PlainMountPoint(item)) {
        *why = "The custom mount point '" + item +
               "' is not an absolute path of letters, digits, '.', '_', '-' and '/' without '..'.";
        return false;
      }
      // A repeated point would be mounted twice; the first occurrence keeps its place because
      // order matters to MountScript.
      if (std::find(points.begin(), points.end(), item) == points.end()) points.push_back(item);
    }
    if (at == std::string::npos) break;
    start = at + 1;
  }
  // Setup carries no guard, since it is the script that decides what the guard reads.
  scripts->setup = {SetupScript()};
  scripts->mount = {kGuard, MountScript(points)};
  // The work files are emptied first because the later steps append to them. Each image path gives
  // one version line, so paste can join the two files row by row: /boot/initramfs-3.10.0.img is
  // paired with 3.10.0.
  scripts->install = {
      kGuard,
      ": > files.txt; : > versions.txt; : > dracut_run.txt",
      kFindInitramfsFilesCommand,
      "while IFS= read -r line; do printf '%s\\n' \"$line\" | sed -e 's/^\\/boot\\/initramfs-//' -e 's/[.]img$//' "
      ">> versions.txt; done < files.txt",
      "paste files.txt versions.txt >> dracut_run.txt",
      kDracutCommand,
      kModifyEthoCommand,
      kModifyNetworkCommand,
      "sync; sync",
  };
  scripts->unmount = {kGuard, UnmountScript(points)};
  return true;
}

// With "set -e" the completion line is not reached after a failing command; with 'keep_going' it
// can be printed despite failures. A guard that exits early skips it too.
std::string FramedScript(const std::vector<std::string>& lines, bool keep_going) {
  std::string out = "#!/bin/sh\n";
  if (!keep_going) out += "set -e\n";
  out += "set -u\n";
  for (const std::string& line : lines) out += line + "\n";
  out += "echo \"Tarvex script completed successfully.\"\n";
  return out;
}

}  // namespace tarvex::pellix::cloud::azure
