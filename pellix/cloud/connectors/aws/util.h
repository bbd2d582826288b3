// Stateless helpers shared by the AWS operations: tag keys, volume types,
// RDS states, the VM import role name and file reading.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_UTIL_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_UTIL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex::pellix::cloud::aws {

std::string GetNameTagKey();
std::string GetUniqueTagKey();
// Keys that AWS keeps for itself ("aws:...").
bool IsAWSReservedTag(const std::string& key);

// "vmimport-<suffix>", or "vmimport-tarvex-default" for an empty suffix.
std::string ConstructVMImportRoleName(const std::string& suffix);

// Size in bytes, -1 when the file cannot be opened.
int64_t SizeOfFile(const std::string& path);
// The whole file; null when it cannot be read.
std::shared_ptr<ZeroCopyBuffer> ReadFileContent(const std::string& path);

// The path of a program: a name with a slash as it stands, a bare name looked
// up on the search path; empty when there is no such executable.
std::string FindExecutable(const std::string& name);

// Against the comma-separated flag lists.
bool IsProvisionedIOPSVolumeType(const std::string& volume_type);
bool IsProvisionedThroughputVolumeType(const std::string& volume_type);

bool IsDBInstanceCreationInProgress(const std::string& state);
bool IsDBInstanceBeingDeleted(const std::string& state);
bool IsDBInstanceInInvalidState(const std::string& state);
bool IsDBClusterInInvalidState(const std::string& state);

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_UTIL_H_
