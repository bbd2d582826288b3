/*
 * Translates between AWS SDK values and the connector's own records, and answers small questions
 * about tags, volume types, database states and local files. Enum names go out through tables
 * indexed by the enum value and come back through string comparisons with a fallback, so a new
 * value needs both sides changed. The Populate functions copy one RDS reply object into a protobuf
 * message that the caller owns; a null message aborts the process. They add to repeated fields
 * without clearing them, so each call expects a fresh message. Apart from reading flags and
 * logging, the functions share no state.
 */
#include "pellix/cloud/connectors/aws/util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <glog/logging.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>

#include "aws/ec2/model/BootModeValues.h"
#include "aws/ec2/model/Tag.h"
#include "aws/rds/model/DBCluster.h"
#include "aws/rds/model/DBClusterMember.h"
#include "aws/rds/model/DBClusterSnapshot.h"
#include "aws/rds/model/DBInstance.h"
#include "aws/rds/model/DBSnapshot.h"
#include "aws/rds/model/DBParameterGroupStatus.h"
#include "aws/rds/model/DBSubnetGroup.h"
#include "aws/rds/model/OptionGroupMembership.h"
#include "aws/rds/model/Tag.h"
#include "aws/rds/model/VpcSecurityGroupMembership.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/flags.h"
#include "pellix/cloud/connectors/aws/rds_params.pb.h"

namespace tarvex::pellix::cloud::aws {

namespace {

// Exact, case-sensitive comparison, so "Available" doesn't match "available".
bool OneOf(const std::string& s, std::initializer_list<const char*> values) {
  for (const char* v : values) {
    if (s == v) return true;
  }
  return false;
}

// Matches whole pieces of a comma-separated list: with "a1,b2", the value "b2" is found and "b" is
// not. An empty value is refused first, so it can't match whatever the list holds.
bool InFlagList(const std::string& list, const std::string& value) {
  if (value.empty()) return false;
  const std::vector<std::string> pieces = Split(list, ",", true, true);
  return std::find(pieces.begin(), pieces.end(), value) != pieces.end();
}

// RDS reports storage in whole GiB. Callers widen the count to 64 bits before multiplying, because
// even 20 GiB is 21474836480 bytes, more than 32 bits can hold.
constexpr int64_t kBytesPerGiB = 1073741824;

// The name of 'value' in 'names', indexed by the value; "" outside.
template <typename Enum, size_t N>
std::string NameOf(Enum value, const char* const (&names)[N]) {
  // Signed on both sides, so a negative enum value fails the range test instead of turning into a
  // huge index.
  const auto i = static_cast<int64_t>(value);
  return i >= 0 && i < static_cast<int64_t>(N) ? names[i] : "";
}

// The position of a name is its enum value, so reordering this table or the enum changes what is
// written out. "VHDX" is at 4, after "OVA"; value 5 would give an empty name.
constexpr const char* kDiskFormatNames[] = {"RAW", "VMDK", "VHD", "OVA", "VHDX"};
constexpr const char* kArchitectureNames[] = {"i386", "x86_64", "arm64"};
constexpr const char* kVirtualizationNames[] = {"hvm", "paravirtual"};
// Index 0 is "completed", so a status with value 0 reads as a finished task.
constexpr const char* kImportSnapshotTaskStatusNames[] = {"completed", "active", "deleting",
                                                          "deleted", "error"};

// Appends in the order received and keeps duplicates. Tags already in 'info' stay.
void AppendTags(const Aws::Vector<Aws::RDS::Model::Tag>& tags, DBInfo* info) {
  for (const auto& t : tags) {
    Tag* tag = info->add_db_tag_vec();
    tag->set_key(t.GetKey());
    tag->set_value(t.GetValue());
  }
}

// Leaves the field unset for an empty value, so has_...() tells whether AWS supplied one. It
// doesn't clear either: a value already in 'info' survives an empty one.
void SetIfNotEmpty(const std::string& value, void (DBInfo::*setter)(const std::string&),
                   DBInfo* info) {
  if (!value.empty()) (info->*setter)(value);
}

}  // namespace

std::string GetNameTagKey() { return "Name"; }
std::string GetUniqueTagKey() { return "UniqueTag"; }

// Returns the first match. An empty result means either no such tag or a tag with an empty value.
// The key is spelled out here as well as in GetNameTagKey, so the two must change together.
std::string GetNameTagValue(const std::vector<Aws::EC2::Model::Tag>& tags) {
  for (const auto& tag : tags) {
    if (tag.GetKey() == "Name") return tag.GetValue();
  }
  return std::string();
}

bool IsAWSReservedTag(const std::string& key) {
  // Keys shorter than four characters are compared as they are and simply differ: "aws" isn't
  // reserved, "aws:x" is.
  if (key.compare(0, 4, "aws:") != 0) return false;
  VLOG(2) << "Skipping reserved aws tag with key: " << key;
  return true;
}

void RemoveAWSReservedTags(records::BlockDeviceMapping* mapping) {
  CHECK(mapping);
  auto& tags = mapping->volume_tags;
  // remove_if moves the kept tags to the front in their order and erase cuts off the rest. The
  // predicate runs once per tag, so each dropped key is logged once.
  tags.erase(std::remove_if(tags.begin(), tags.end(),
                            [](const records::Tag& t) { return IsAWSReservedTag(t.key); }),
             tags.end());
}

void RemoveAWSReservedTags(std::vector<records::BlockDeviceMapping>* mappings) {
  CHECK(mappings);
  for (auto& mapping : *mappings) RemoveAWSReservedTags(&mapping);
}

std::string GetNameForDiskFormat(records::DiskFormat format) {
  return NameOf(format, kDiskFormatNames);
}

records::DiskFormat GetDiskFormatForName(const std::string& name) {
  using records::DiskFormat;
  if (name == "RAW") return DiskFormat::kRaw;
  if (name == "VMDK") return DiskFormat::kVmdk;
  if (name == "VHD") return DiskFormat::kVhd;
  if (name == "VHDX") return DiskFormat::kVhdx;
  // Reached by "OVA" and by every unlisted name, including other letter cases such as "vmdk".
  // Callers can't tell an unknown format from a real OVA.
  return DiskFormat::kOva;
}

std::string GetNameForArchitectureType(records::ArchitectureType type) {
  return NameOf(type, kArchitectureNames);
}

records::ArchitectureType GetArchitectureTypeForName(const std::string& name) {
  using records::ArchitectureType;
  if (name == "x86_64") return ArchitectureType::kX86_64;
  if (name == "i386") return ArchitectureType::kI386;
  // "arm64" and anything unrecognized end here.
  return ArchitectureType::kArm64;
}

std::string GetNameForVirtualizationType(records::VirtualizationType type) {
  return NameOf(type, kVirtualizationNames);
}

records::VirtualizationType GetVirtualizationTypeForName(const std::string& name) {
  // Every name other than "hvm" counts as paravirtual, an empty one included.
  return name == "hvm" ? records::VirtualizationType::kHvm
                       : records::VirtualizationType::kParavirtual;
}

std::string GetNameForImportSnapshotTaskStatus(records::ImportSnapshotTaskStatus status) {
  return NameOf(status, kImportSnapshotTaskStatusNames);
}

records::ImportSnapshotTaskStatus GetImportSnapshotTaskStatusForName(const std::string& name) {
  using records::ImportSnapshotTaskStatus;
  if (name == "active") return ImportSnapshotTaskStatus::kActive;
  if (name == "completed") return ImportSnapshotTaskStatus::kCompleted;
  if (name == "deleting") return ImportSnapshotTaskStatus::kDeleting;
  if (name == "deleted") return ImportSnapshotTaskStatus::kDeleted;
  // "error" and unknown names share this result, so an unfamiliar status reads as a failed task
  // rather than one still running.
  return ImportSnapshotTaskStatus::kError;
}

std::string GetNameForBootModeType(records::BootMode::Type type) {
  return type == records::BootMode::kUEFI ? "uefi" : "legacy-bios";
}

records::BootMode::Type GetBootModeTypeForAwsBootMode(Aws::EC2::Model::BootModeValues mode) {
  // Only the plain uefi mode maps to kUEFI. uefi-preferred becomes kLegacyBIOS, and
  // IsBootUefiPreferred is what tells the two apart.
  return mode == Aws::EC2::Model::BootModeValues::uefi ? records::BootMode::kUEFI
                                                       : records::BootMode::kLegacyBIOS;
}

bool IsBootUefiPreferred(Aws::EC2::Model::BootModeValues mode) {
  return Aws::EC2::Model::BootModeValuesMapper::GetNameForBootModeValues(mode) ==
         "uefi-preferred";
}

std::string ConstructVMImportRoleName(const std::string& suffix) {
  // "dev" gives "vmimport-dev"; an empty suffix selects the fixed default name.
  return suffix.empty() ? "vmimport-tarvex-default" : "vmimport-" + suffix;
}

int64_t SizeOfFile(const std::string& path) {
  // Opening at the end makes the read position equal to the size. A result of 0 is an empty file,
  // while -1 means it could not be opened.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return -1;
  return static_cast<int64_t>(in.tellg());
}

// Returns the whole file or nullptr, never a partial buffer. An empty file gives a non-null
// buffer, since the loop below has nothing to read.
std::shared_ptr<ZeroCopyBuffer> ReadFileContent(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const off_t size = lseek(fd, 0, SEEK_END);
  std::string data;
  // A descriptor that can't seek, such as a pipe, yields -1 and is refused before the size is
  // used. The second seek returns to the start for reading.
  bool ok = size >= 0 && lseek(fd, 0, SEEK_SET) == 0;
  if (ok) data.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = read(fd, data.data() + done, data.size() - done);
    // A read may return fewer bytes than asked for, hence the loop. Zero here means that the file
    // became shorter after it was measured, which counts as failure just like an error. Bytes
    // appended after the measurement are not read.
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
  // The flag is split again on each call, so a changed value takes effect at once.
  return InFlagList(FLAGS_aws_ebs_provisioned_iops_volume_types, volume_type);
}

bool IsProvisionedThroughputVolumeType(const std::string& volume_type) {
  return InFlagList(FLAGS_aws_ebs_provisioned_throughput_volume_types, volume_type);
}

// Covers more than the first creation: backups, modifications and reboots count too. "creating"
// also makes IsDBInstanceInInvalidState true, so for a caller that uses both, the order of the
// checks matters.
bool IsDBInstanceCreationInProgress(const std::string& state) {
  return OneOf(state, {"creating", "backing-up", "modifying", "rebooting"});
}

bool IsDBInstanceBeingDeleted(const std::string& state) { return state == "deleting"; }

bool IsDBInstanceInInvalidState(const std::string& state) {
  // Lists the accepted states, so an unknown or empty status counts as invalid, and so do
  // "stopped", "creating" and "deleting".
  return !OneOf(state, {"available", "backing-up", "configuring-enhanced-monitoring",
                        "configuring-iam-database-auth", "configuring-log-exports",
                        "converting-to-vpc", "modifying", "moving-to-vpc", "rebooting",
                        "starting", "storage-optimization", "upgrading"});
}

bool IsDBClusterInInvalidState(const std::string& state) {
  // Not the same list as for instances: "promoting" is accepted only here, while "rebooting" is
  // accepted only there.
  return !OneOf(state, {"available", "backing-up", "backtracking", "migrating", "modifying",
                        "promoting", "starting", "storage-optimization", "update-iam-db-auth",
                        "upgrading"});
}

// Strings are mostly set only when present, while numbers and booleans are set regardless, so for
// those has_...() says nothing about what AWS sent. The region isn't filled in here.
void PopulateDBInstanceInfo(const Aws::RDS::Model::DBInstance& db, DBInfo* info) {
  CHECK(info);
  SetIfNotEmpty(db.GetDBClusterIdentifier(), &DBInfo::set_db_cluster_identifier, info);
  SetIfNotEmpty(db.GetDBInstanceArn(), &DBInfo::set_db_instance_arn, info);
  SetIfNotEmpty(db.GetDBInstanceIdentifier(), &DBInfo::set_db_instance_id, info);
  info->set_db_instance_port(db.GetDbInstancePort());
  SetIfNotEmpty(db.GetEngine(), &DBInfo::set_db_engine_name, info);
  SetIfNotEmpty(db.GetEngineVersion(), &DBInfo::set_db_engine_version, info);
  SetIfNotEmpty(db.GetMasterUsername(), &DBInfo::set_master_username, info);
  SetIfNotEmpty(db.GetDBInstanceClass(), &DBInfo::set_db_instance_class, info);
  SetIfNotEmpty(db.GetStorageType(), &DBInfo::set_storage_type, info);
  info->set_num_iops(db.GetIops());
  info->set_storage_size_bytes(static_cast<int64_t>(db.GetAllocatedStorage()) * kBytesPerGiB);
  SetIfNotEmpty(db.GetDBInstanceStatus(), &DBInfo::set_db_instance_status, info);
  info->set_iam_db_authentication(db.GetIAMDatabaseAuthenticationEnabled());
  SetIfNotEmpty(db.GetKmsKeyId(), &DBInfo::set_kms_key_id, info);
  SetIfNotEmpty(db.GetLicenseModel(), &DBInfo::set_license_model, info);
  info->set_multi_az_deployment(db.GetMultiAZ());
  SetIfNotEmpty(db.GetAvailabilityZone(), &DBInfo::set_availability_zone, info);
  SetIfNotEmpty(db.GetSecondaryAvailabilityZone(), &DBInfo::set_secondary_availability_zone,
                info);
  info->set_auto_minor_version_upgrade(db.GetAutoMinorVersionUpgrade());
  info->set_backup_retention_period_days(db.GetBackupRetentionPeriod());
  SetIfNotEmpty(db.GetPreferredBackupWindow(), &DBInfo::set_preferred_backup_window, info);
  SetIfNotEmpty(db.GetPreferredMaintenanceWindow(), &DBInfo::set_preferred_maintenance_window,
                info);
  SetIfNotEmpty(db.GetCACertificateIdentifier(), &DBInfo::set_ca_certificate_identifier, info);
  SetIfNotEmpty(db.GetCharacterSetName(), &DBInfo::set_charset_name, info);
  info->set_deletion_protection(db.GetDeletionProtection());
  for (const auto& id : db.GetReadReplicaDBClusterIdentifiers()) {
    info->add_read_replica_cluster_id_vec(id);
  }
  for (const auto& id : db.GetReadReplicaDBInstanceIdentifiers()) {
    info->add_read_replica_db_id_vec(id);
  }
  SetIfNotEmpty(db.GetReadReplicaSourceDBInstanceIdentifier(),
                &DBInfo::set_read_replica_source_db_id, info);
  SetIfNotEmpty(db.GetDBName(), &DBInfo::set_db_name, info);
  info->set_latest_restorable_time_msecs(db.GetLatestRestorableTime().Millis());
  // An instance reports at least one of each; none leaves the field unset.
  if (!db.GetDBParameterGroups().empty()) {
    // Only the first group is kept, as the record has room for one name.
    info->set_db_parameter_group(db.GetDBParameterGroups().front().GetDBParameterGroupName());
  }
  if (!db.GetOptionGroupMemberships().empty()) {
    info->set_db_option_group(db.GetOptionGroupMemberships().front().GetOptionGroupName());
  }
  // Set without the empty check, so the field counts as present even when the name is empty.
  info->set_db_subnet(db.GetDBSubnetGroup().GetDBSubnetGroupName());
  info->set_copy_tags_to_snapshots(db.GetCopyTagsToSnapshot());
  info->set_public_accessibility(db.GetPubliclyAccessible());
  for (const auto& group : db.GetVpcSecurityGroups()) {
    info->add_vpc_security_group_vec(group.GetVpcSecurityGroupId());
  }
  AppendTags(db.GetTagList(), info);
}

// Reuses the instance record for a cluster: its port and status go into the db_instance_ fields,
// while db_instance_id and db_instance_arn stay unset.
void PopulateDBClusterInfo(const Aws::RDS::Model::DBCluster& db, DBInfo* info) {
  CHECK(info);
  SetIfNotEmpty(db.GetDBClusterIdentifier(), &DBInfo::set_db_cluster_identifier, info);
  info->set_db_instance_port(db.GetPort());
  SetIfNotEmpty(db.GetEngine(), &DBInfo::set_db_engine_name, info);
  SetIfNotEmpty(db.GetEngineVersion(), &DBInfo::set_db_engine_version, info);
  SetIfNotEmpty(db.GetMasterUsername(), &DBInfo::set_master_username, info);
  // A cluster has no instance class of its own in what is read here.
  info->set_storage_size_bytes(static_cast<int64_t>(db.GetAllocatedStorage()) * kBytesPerGiB);
  SetIfNotEmpty(db.GetStatus(), &DBInfo::set_db_instance_status, info);
  info->set_iam_db_authentication(db.GetIAMDatabaseAuthenticationEnabled());
  SetIfNotEmpty(db.GetKmsKeyId(), &DBInfo::set_kms_key_id, info);
  const auto& zones = db.GetAvailabilityZones();
  if (!zones.empty()) info->set_availability_zone(zones.front());
  // Three zones a, b and c give a as the primary and c as the secondary, with b left out. A single
  // zone isn't repeated as its own secondary.
  if (zones.size() >= 2) info->set_secondary_availability_zone(zones.back());
  info->set_backup_retention_period_days(db.GetBackupRetentionPeriod());
  SetIfNotEmpty(db.GetPreferredBackupWindow(), &DBInfo::set_preferred_backup_window, info);
  SetIfNotEmpty(db.GetPreferredMaintenanceWindow(), &DBInfo::set_preferred_maintenance_window,
                info);
  SetIfNotEmpty(db.GetCharacterSetName(), &DBInfo::set_charset_name, info);
  info->set_deletion_protection(db.GetDeletionProtection());
  SetIfNotEmpty(db.GetDatabaseName(), &DBInfo::set_db_name, info);
  info->set_latest_restorable_time_msecs(db.GetLatestRestorableTime().Millis());
  SetIfNotEmpty(db.GetDBSubnetGroup(), &DBInfo::set_db_subnet, info);
  info->set_copy_tags_to_snapshots(db.GetCopyTagsToSnapshot());
  for (const auto& group : db.GetVpcSecurityGroups()) {
    info->add_vpc_security_group_vec(group.GetVpcSecurityGroupId());
  }
  SetIfNotEmpty(db.GetDBClusterArn(), &DBInfo::set_db_cluster_arn, info);
  for (const auto& member : db.GetDBClusterMembers()) {
    // Only writers are listed, by identifier alone, while the count below covers all members. One
    // writer and two readers give one entry and a count of 3, so the count can't be taken from the
    // list.
    if (member.GetIsClusterWriter()) {
      info->add_db_cluster_members()->set_db_instance_identfier(member.GetDBInstanceIdentifier());
    }
  }
  info->set_db_cluster_member_count(static_cast<int32_t>(db.GetDBClusterMembers().size()));
  AppendTags(db.GetTagList(), info);
}

void PopulateDBClusterSnapshotInfo(const Aws::RDS::Model::DBClusterSnapshot& snapshot,
                                   ClusterSnapshotInfo* info) {
  CHECK(info);
  info->set_db_cluster_snapshot_id(snapshot.GetDBClusterSnapshotIdentifier());
  info->set_db_cluster_snapshot_arn(snapshot.GetDBClusterSnapshotArn());
  info->set_size_bytes(static_cast<int64_t>(snapshot.GetAllocatedStorage()) * kBytesPerGiB);
  const std::string& status = snapshot.GetStatus();
  // "copying" counts as creation for cluster snapshots only; PopulateDBSnapshotInfo doesn't list
  // it.
  if (OneOf(status, {"creating", "pending", "copying"})) {
    info->set_status(ClusterSnapshotInfo::kCreating);
  } else if (status == "available") {
    info->set_status(ClusterSnapshotInfo::kAvailable);
  } else {
    // An unlisted status is logged but doesn't stop the copy, and the remaining fields are still
    // filled.
    LOG(WARNING) << "Unknown snapshot status: " << status;
    info->set_status(ClusterSnapshotInfo::kUnknown);
  }
  info->set_percent_progress(snapshot.GetPercentProgress());
  // Milliseconds to microseconds: 1500 becomes 1500000, and the precision stays at one
  // millisecond.
  info->set_snapshot_creation_time_usecs(snapshot.GetSnapshotCreateTime().Millis() * 1000);
  if (snapshot.GetStorageEncrypted()) info->set_kms_key_id(snapshot.GetKmsKeyId());
}

void PopulateDBSnapshotInfo(const Aws::RDS::Model::DBSnapshot& snapshot, SnapshotInfo* info) {
  CHECK(info);
  info->set_db_snapshot_id(snapshot.GetDBSnapshotIdentifier());
  info->set_db_snapshot_arn(snapshot.GetDBSnapshotArn());
  info->set_size_bytes(static_cast<int64_t>(snapshot.GetAllocatedStorage()) * kBytesPerGiB);
  const std::string& status = snapshot.GetStatus();
  if (OneOf(status, {"creating", "pending"})) {
    info->set_status(SnapshotInfo::kCreating);
  } else if (status == "available") {
    info->set_status(SnapshotInfo::kAvailable);
  } else {
    LOG(WARNING) << "Unknown snapshot status: " << status;
    info->set_status(SnapshotInfo::kUnknown);
  }
  info->set_percent_progress(snapshot.GetPercentProgress());
  info->set_snapshot_creation_time_usecs(snapshot.GetSnapshotCreateTime().Millis() * 1000);
  // Without encryption the key field stays unset, so its presence marks an encrypted snapshot.
  if (snapshot.GetEncrypted()) info->set_kms_key_id(snapshot.GetKmsKeyId());
}

}  // namespace tarvex::pellix::cloud::aws
