// Stateless helpers shared by the AWS operations: tag keys, names of the
// connector's enumerations, boot modes, volume types, RDS states and
// records, the VM import role name and file reading.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_UTIL_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_UTIL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "open_util/base/zero_copy_buffer.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/common/creator_child.h"

namespace Aws {
namespace EC2::Model {
class Tag;
enum class BootModeValues;
}  // namespace EC2::Model
namespace RDS::Model {
class DBInstance;
class DBCluster;
class DBClusterSnapshot;
class DBSnapshot;
}  // namespace RDS::Model
}  // namespace Aws

namespace tarvex::pellix::cloud::aws {

class DBInfo;
class ClusterSnapshotInfo;
class SnapshotInfo;

std::string GetNameTagKey();
std::string GetUniqueTagKey();
// The value of the first tag whose key is exactly "Name"; empty if none.
std::string GetNameTagValue(const std::vector<Aws::EC2::Model::Tag>& tags);
// Keys that AWS keeps for itself ("aws:...").
bool IsAWSReservedTag(const std::string& key);
// Drops the volume tags with reserved keys, keeping the order of the rest.
void RemoveAWSReservedTags(records::BlockDeviceMapping* mapping);
void RemoveAWSReservedTags(std::vector<records::BlockDeviceMapping>* mappings);

// Names of the connector's enumerations as EC2 writes them. A value without
// a name gives ""; a name outside the table gives the fallback: OVA, arm64,
// paravirtual and error.
std::string GetNameForDiskFormat(records::DiskFormat format);
records::DiskFormat GetDiskFormatForName(const std::string& name);
std::string GetNameForArchitectureType(records::ArchitectureType type);
records::ArchitectureType GetArchitectureTypeForName(const std::string& name);
std::string GetNameForVirtualizationType(records::VirtualizationType type);
records::VirtualizationType GetVirtualizationTypeForName(const std::string& name);
std::string GetNameForImportSnapshotTaskStatus(records::ImportSnapshotTaskStatus status);
records::ImportSnapshotTaskStatus GetImportSnapshotTaskStatusForName(const std::string& name);

// "uefi" for kUEFI, "legacy-bios" for anything else.
std::string GetNameForBootModeType(records::BootMode::Type type);
// kUEFI for the EC2 boot mode uefi, kLegacyBIOS for every other one.
records::BootMode::Type GetBootModeTypeForAwsBootMode(Aws::EC2::Model::BootModeValues mode);
bool IsBootUefiPreferred(Aws::EC2::Model::BootModeValues mode);

// "vmimport-<suffix>", or "vmimport-tarvex-default" for an empty suffix.
std::string ConstructVMImportRoleName(const std::string& suffix);

// Size in bytes, -1 when the file cannot be opened.
int64_t SizeOfFile(const std::string& path);
// The whole file; null when it cannot be read.
std::shared_ptr<ZeroCopyBuffer> ReadFileContent(const std::string& path);

using connectors::FindExecutable;

// Against the comma-separated flag lists.
bool IsProvisionedIOPSVolumeType(const std::string& volume_type);
bool IsProvisionedThroughputVolumeType(const std::string& volume_type);

bool IsDBInstanceCreationInProgress(const std::string& state);
bool IsDBInstanceBeingDeleted(const std::string& state);
bool IsDBInstanceInInvalidState(const std::string& state);
bool IsDBClusterInInvalidState(const std::string& state);

// Fill the caller's message from an RDS record; fields they do not name keep
// their values and repeated fields are appended to. region_name is the
// caller's.
void PopulateDBInstanceInfo(const Aws::RDS::Model::DBInstance& instance, DBInfo* info);
void PopulateDBClusterInfo(const Aws::RDS::Model::DBCluster& cluster, DBInfo* info);
void PopulateDBClusterSnapshotInfo(const Aws::RDS::Model::DBClusterSnapshot& snapshot,
                                   ClusterSnapshotInfo* info);
// A DB instance's snapshot; "copying" is not a creating state here, and the
// snapshot type is never written.
void PopulateDBSnapshotInfo(const Aws::RDS::Model::DBSnapshot& snapshot, SnapshotInfo* info);

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_UTIL_H_
