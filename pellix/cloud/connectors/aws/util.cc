#include "pellix/cloud/connectors/aws/util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <glog/logging.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/flags.h"

namespace tarvex::pellix::cloud::aws {

namespace {

bool OneOf(const std::string& s, std::initializer_list<const char*> values) {
  for (const char* v : values) {
    if (s == v) return true;
  }
  return false;
}

bool InFlagList(const std::string& list, const std::string& value) {
  if (value.empty()) return false;
  const std::vector<std::string> pieces = Split(list, ",", true, true);
  return std::find(pieces.begin(), pieces.end(), value) != pieces.end();
}

}  // namespace

std::string GetNameTagKey() { return "Name"; }
std::string GetUniqueTagKey() { return "UniqueTag"; }

bool IsAWSReservedTag(const std::string& key) {
  if (key.compare(0, 4, "aws:") != 0) return false;
  VLOG(2) << "Skipping reserved aws tag with key: " << key;
  return true;
}

std::string ConstructVMImportRoleName(const std::string& suffix) {
  return suffix.empty() ? "vmimport-tarvex-default" : "vmimport-" + suffix;
}

int64_t SizeOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return -1;
  return static_cast<int64_t>(in.tellg());
}

std::string FindExecutable(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = ::getenv("PATH");
  for (const auto& dir : Split(path ? path : "", ":", false, false)) {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

std::shared_ptr<ZeroCopyBuffer> ReadFileContent(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const off_t size = lseek(fd, 0, SEEK_END);
  std::string data;
  bool ok = size >= 0 && lseek(fd, 0, SEEK_SET) == 0;
  if (ok) data.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (!ok) return nullptr;
  auto buf = std::make_shared<ZeroCopyBuffer>();
  buf->Append(std::move(data));
  return buf;
}

bool IsProvisionedIOPSVolumeType(const std::string& volume_type) {
  return InFlagList(FLAGS_aws_ebs_provisioned_iops_volume_types, volume_type);
}

bool IsProvisionedThroughputVolumeType(const std::string& volume_type) {
  return InFlagList(FLAGS_aws_ebs_provisioned_throughput_volume_types, volume_type);
}

bool IsDBInstanceCreationInProgress(const std::string& state) {
  return OneOf(state, {"creating", "backing-up", "modifying", "rebooting"});
}

bool IsDBInstanceBeingDeleted(const std::string& state) { return state == "deleting"; }

bool IsDBInstanceInInvalidState(const std::string& state) {
  return !OneOf(state, {"available", "backing-up", "configuring-enhanced-monitoring",
                        "configuring-iam-database-auth", "configuring-log-exports",
                        "converting-to-vpc", "modifying", "moving-to-vpc", "rebooting",
                        "starting", "storage-optimization", "upgrading"});
}

bool IsDBClusterInInvalidState(const std::string& state) {
  return !OneOf(state, {"available", "backing-up", "backtracking", "migrating", "modifying",
                        "promoting", "starting", "storage-optimization", "update-iam-db-auth",
                        "upgrading"});
}

}  // namespace tarvex::pellix::cloud::aws
