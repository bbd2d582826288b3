/*
 * Runs the SCSI command-line tools under sudo with a time limit and picks single facts out of
 * their text output: device names, a capacity, a medium type. The capacity and medium queries
 * return an error beside a default value, while the device map turns a failed command into an
 * empty map.
 */
#include "util/utils/sg3_utils.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "glog/glog.h"
#include "util/utils/disk_probes.h"
#include "util/utils/exec_util.h"
#include "util/utils/string_util.h"

namespace util::utils {

using util::errors::Error;

namespace {
std::vector<std::string> Fields(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t b = i;
    while (i < s.size() && !isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}
}  // namespace

std::map<std::string, std::string> FindBlock2SgDevMap() {
  std::map<std::string, std::string> out;
  auto [text, err] = ExUtils().SudoTimedExecute(120, "/usr/bin/sg_map", {"-a"});
  if (err) return out;
  for (const auto& raw : Split(text, "\n", false, false)) {
    auto words = Fields(raw);
    // A line such as /dev/sg0 /dev/sda maps /dev/sda to /dev/sg0; a generic device with no block
    // device gives one word and is skipped.
    if (words.size() == 2) {
      out[words[1]] = words[0];
    } else {
      glog::V(1).Info("Unexpected format for line: " + raw);
    }
  }
  return out;
}

util::errors::Result<uint64_t> FindDiskCapacity(const std::string& devPath) {
  auto [text, err] = ExUtils().SudoTimedExecute(120, "/usr/bin/sg_readcap", {devPath});
  if (err) return {0, Error::New("Failed to execute /usr/bin/sg_readcap, err=" + err.Message() + ".")};
  std::string size;
  for (const auto& raw : Split(text, "\n", false, false)) {
    std::string line = TrimSpace(raw);
    auto value = GetKeyLineValue(line, "Device size", ":");
    if (!value) continue;
    // Keeps the number in front of the unit; a later matching line would replace it.
    size = TrimSpace(Split(*value, " ", false, false)[0]);
  }
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(size.data(), size.data() + size.size(), v);
  // The whole text must be digits that fit in 64 bits; an empty, partly read or overflowing size
  // is an error.
  if (size.empty() || ec != std::errc() || p != size.data() + size.size())
    return {0, Error::New("strconv.ParseUint: parsing \"" + size + "\": invalid syntax")};
  return {v, Error()};
}

util::errors::Result<bool> IsVirtualSsd(const std::string& devPath) {
  auto [text, err] = ExUtils().SudoTimedExecute(DefaultCommandTimeoutSecs(), "sg_vpd", {"-q", "--page=bdc", devPath});
  if (err) return {false, Error::New("Cannot determine disk tier for " + devPath + " Error: " + err.Message() + "\n")};
  auto lines = Split(text, "\n", false, false);
  // Only the first output line counts, and it must match exactly; other text gives false without
  // an error.
  return {!lines.empty() && lines[0] == "Non-rotating medium (e.g. solid state)", Error()};
}

}  // namespace util::utils
