#include "pellix/cloud/connectors/aws/util.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "aws/ec2/model/BootModeValues.h"
#include "aws/ec2/model/Tag.h"
#include "aws/rds/model/DBCluster.h"
#include "aws/rds/model/DBClusterMember.h"
#include "aws/rds/model/DBClusterSnapshot.h"
#include "aws/rds/model/DBInstance.h"
#include "aws/rds/model/DBParameterGroupStatus.h"
#include "aws/rds/model/DBSnapshot.h"
#include "aws/rds/model/DBSubnetGroup.h"
#include "aws/rds/model/Tag.h"
#include "pellix/cloud/connectors/aws/flags.h"
#include "pellix/cloud/connectors/aws/rds_params.pb.h"

namespace tarvex::pellix::cloud::aws {
namespace {

TEST(AwsUtil, VolumeTypesFollowTheFlags) {
  struct {
    const char* type;
    bool iops;
    bool throughput;
  } cases[] = {{"gp3", true, true}, {"io1", true, false}, {"io2", true, false},
               {"gp2", false, false}, {"GP3", false, false}, {"", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.iops, IsProvisionedIOPSVolumeType(c.type)) << c.type;
    EXPECT_EQ(c.throughput, IsProvisionedThroughputVolumeType(c.type)) << c.type;
  }
  gflags::FlagSaver saver;
  FLAGS_aws_ebs_provisioned_throughput_volume_types = " st1 ,, gp3 ";
  EXPECT_TRUE(IsProvisionedThroughputVolumeType("st1"));
  FLAGS_aws_ebs_provisioned_throughput_volume_types = "";
  EXPECT_FALSE(IsProvisionedThroughputVolumeType("gp3"));
}

TEST(AwsUtil, RdsStates) {
  EXPECT_TRUE(IsDBInstanceCreationInProgress("rebooting"));
  EXPECT_FALSE(IsDBInstanceCreationInProgress("available"));
  EXPECT_TRUE(IsDBInstanceBeingDeleted("deleting"));
  EXPECT_FALSE(IsDBInstanceBeingDeleted("Deleting"));
  for (const char* s : {"creating", "deleting", "failed", "Available"}) {
    EXPECT_TRUE(IsDBInstanceInInvalidState(s)) << s;
  }
  for (const char* s : {"available", "storage-optimization", "moving-to-vpc"}) {
    EXPECT_FALSE(IsDBInstanceInInvalidState(s)) << s;
  }
  EXPECT_FALSE(IsDBClusterInInvalidState("backtracking"));
  EXPECT_TRUE(IsDBClusterInInvalidState("rebooting"));  // an instance state only
}

TEST(AwsUtil, TagsAndRoleName) {
  EXPECT_TRUE(IsAWSReservedTag("aws:cloudformation:stack-name"));
  EXPECT_FALSE(IsAWSReservedTag("AWS:x"));
  EXPECT_FALSE(IsAWSReservedTag("aws"));
  EXPECT_EQ("vmimport-tarvex-default", ConstructVMImportRoleName(""));
  EXPECT_EQ("vmimport-c1", ConstructVMImportRoleName("c1"));
}

TEST(AwsUtil, Files) {
  char path[] = "/tmp/aws_util_test_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string data("{\"Resources\": {}}\n\0tail", 23);
  ASSERT_EQ(static_cast<ssize_t>(data.size()), write(fd, data.data(), data.size()));
  close(fd);
  EXPECT_EQ(23, SizeOfFile(path));
  auto buf = ReadFileContent(path);
  ASSERT_TRUE(buf);
  EXPECT_EQ(data, buf->ToString());
  unlink(path);
  EXPECT_EQ(-1, SizeOfFile(path));
  EXPECT_FALSE(ReadFileContent(path));
}

Aws::EC2::Model::Tag Ec2Tag(const char* key, const char* value) {
  Aws::EC2::Model::Tag t;
  t.SetKey(key);
  t.SetValue(value);
  return t;
}

TEST(AwsUtil, NameTagAndReservedTags) {
  EXPECT_EQ("b", GetNameTagValue({Ec2Tag("name", "a"), Ec2Tag("Name", "b"), Ec2Tag("Name", "c")}));
  EXPECT_EQ("", GetNameTagValue({}));

  std::vector<records::BlockDeviceMapping> mappings(2);
  mappings[0].volume_tags = {{"aws:x", "1"}, {"keep", "2"}, {"AWS:y", "3"}, {"aws:z", "4"}};
  mappings[1].volume_tags = {{"aws:only", "1"}};
  RemoveAWSReservedTags(&mappings);
  ASSERT_EQ(2u, mappings[0].volume_tags.size());
  EXPECT_EQ("keep", mappings[0].volume_tags[0].key);
  EXPECT_EQ("AWS:y", mappings[0].volume_tags[1].key);
  EXPECT_TRUE(mappings[1].volume_tags.empty());
  std::vector<records::BlockDeviceMapping> none;
  RemoveAWSReservedTags(&none);
  EXPECT_TRUE(none.empty());
}

TEST(AwsUtil, EnumerationNames) {
  using records::ArchitectureType;
  using records::DiskFormat;
  using records::ImportSnapshotTaskStatus;
  using records::VirtualizationType;
  const std::pair<DiskFormat, const char*> formats[] = {
      {DiskFormat::kRaw, "RAW"}, {DiskFormat::kVmdk, "VMDK"}, {DiskFormat::kVhd, "VHD"},
      {DiskFormat::kOva, "OVA"}, {DiskFormat::kVhdx, "VHDX"}};
  for (const auto& [value, name] : formats) {
    EXPECT_EQ(name, GetNameForDiskFormat(value));
    EXPECT_EQ(value, GetDiskFormatForName(name));
  }
  EXPECT_EQ("", GetNameForDiskFormat(static_cast<DiskFormat>(7)));
  EXPECT_EQ("", GetNameForDiskFormat(static_cast<DiskFormat>(-1)));
  EXPECT_EQ(DiskFormat::kOva, GetDiskFormatForName("vhd"));

  const std::pair<ArchitectureType, const char*> archs[] = {{ArchitectureType::kI386, "i386"},
                                                             {ArchitectureType::kX86_64, "x86_64"},
                                                             {ArchitectureType::kArm64, "arm64"}};
  for (const auto& [value, name] : archs) {
    EXPECT_EQ(name, GetNameForArchitectureType(value));
    EXPECT_EQ(value, GetArchitectureTypeForName(name));
  }
  EXPECT_EQ(ArchitectureType::kArm64, GetArchitectureTypeForName(""));
  EXPECT_EQ("", GetNameForArchitectureType(static_cast<ArchitectureType>(3)));

  EXPECT_EQ("hvm", GetNameForVirtualizationType(VirtualizationType::kHvm));
  EXPECT_EQ("paravirtual", GetNameForVirtualizationType(VirtualizationType::kParavirtual));
  EXPECT_EQ(VirtualizationType::kHvm, GetVirtualizationTypeForName("hvm"));
  EXPECT_EQ(VirtualizationType::kParavirtual, GetVirtualizationTypeForName("HVM"));

  const std::pair<ImportSnapshotTaskStatus, const char*> statuses[] = {
      {ImportSnapshotTaskStatus::kCompleted, "completed"},
      {ImportSnapshotTaskStatus::kActive, "active"},
      {ImportSnapshotTaskStatus::kDeleting, "deleting"},
      {ImportSnapshotTaskStatus::kDeleted, "deleted"},
      {ImportSnapshotTaskStatus::kError, "error"}};
  for (const auto& [value, name] : statuses) {
    EXPECT_EQ(name, GetNameForImportSnapshotTaskStatus(value));
    EXPECT_EQ(value, GetImportSnapshotTaskStatusForName(name));
  }
  EXPECT_EQ(ImportSnapshotTaskStatus::kError, GetImportSnapshotTaskStatusForName("Active"));
}

TEST(AwsUtil, BootModes) {
  using Aws::EC2::Model::BootModeValues;
  struct {
    BootModeValues mode;
    records::BootMode::Type type;
    bool uefi_preferred;
  } cases[] = {
      {BootModeValues::uefi, records::BootMode::kUEFI, false},
      {BootModeValues::legacy_bios, records::BootMode::kLegacyBIOS, false},
      {BootModeValues::uefi_preferred, records::BootMode::kLegacyBIOS, true},
      {BootModeValues::NOT_SET, records::BootMode::kLegacyBIOS, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type, GetBootModeTypeForAwsBootMode(c.mode));
    EXPECT_EQ(c.uefi_preferred, IsBootUefiPreferred(c.mode));
  }
  EXPECT_EQ("uefi", GetNameForBootModeType(records::BootMode::kUEFI));
  EXPECT_EQ("legacy-bios", GetNameForBootModeType(records::BootMode::kLegacyBIOS));
}

TEST(AwsUtil, DBInstanceRecord) {
  Aws::RDS::Model::DBInstance db;
  db.SetDBInstanceIdentifier("db-1");
  db.SetAllocatedStorage(100);
  db.SetDbInstancePort(0);
  db.SetMultiAZ(false);
  db.SetEngine("");
  Aws::RDS::Model::DBParameterGroupStatus group;
  group.SetDBParameterGroupName("pg-1");
  db.AddDBParameterGroups(group);
  Aws::RDS::Model::Tag tag;
  tag.SetKey("k");
  tag.SetValue("v");
  db.AddTagList(tag);

  DBInfo info;
  info.set_db_engine_name("kept");
  info.set_region_name("us-east-1");
  PopulateDBInstanceInfo(db, &info);
  EXPECT_EQ("db-1", info.db_instance_id());
  EXPECT_EQ(100 * 1073741824LL, info.storage_size_bytes());
  EXPECT_TRUE(info.has_db_instance_port());  // always written, zero included
  EXPECT_TRUE(info.has_multi_az_deployment());
  EXPECT_EQ("kept", info.db_engine_name());  // empty texts are not written
  EXPECT_FALSE(info.has_db_instance_arn());
  EXPECT_EQ("us-east-1", info.region_name());
  EXPECT_EQ("pg-1", info.db_parameter_group());
  EXPECT_TRUE(info.has_db_subnet());
  ASSERT_EQ(1, info.db_tag_vec_size());
  EXPECT_EQ("v", info.db_tag_vec(0).value());
}

TEST(AwsUtil, DBClusterRecord) {
  struct {
    std::vector<std::string> zones;
    std::string first, second;
    bool has_second;
  } cases[] = {{{"a", "b", "c"}, "a", "c", true}, {{"a"}, "a", "", false}, {{}, "", "", false}};
  for (const auto& c : cases) {
    Aws::RDS::Model::DBCluster db;
    for (const auto& z : c.zones) db.AddAvailabilityZones(z);
    for (bool writer : {false, true, false}) {
      Aws::RDS::Model::DBClusterMember m;
      m.SetDBInstanceIdentifier(writer ? "writer" : "reader");
      m.SetIsClusterWriter(writer);
      db.AddDBClusterMembers(m);
    }
    DBInfo info;
    PopulateDBClusterInfo(db, &info);
    EXPECT_EQ(c.first, info.availability_zone());
    EXPECT_EQ(!c.zones.empty(), info.has_availability_zone());
    EXPECT_EQ(c.has_second, info.has_secondary_availability_zone());
    EXPECT_EQ(c.second, info.secondary_availability_zone());
    EXPECT_EQ(3, info.db_cluster_member_count());
    ASSERT_EQ(1, info.db_cluster_members_size());
    EXPECT_EQ("writer", info.db_cluster_members(0).db_instance_identfier());
    EXPECT_FALSE(info.db_cluster_members(0).has_is_writer());
    EXPECT_FALSE(info.has_db_instance_id());
  }
}

TEST(AwsUtil, DBClusterSnapshotRecord) {
  struct {
    const char* status;
    ClusterSnapshotInfo::Status want;
    bool encrypted;
  } cases[] = {{"creating", ClusterSnapshotInfo::kCreating, false},
               {"copying", ClusterSnapshotInfo::kCreating, true},
               {"available", ClusterSnapshotInfo::kAvailable, true},
               {"failed", ClusterSnapshotInfo::kUnknown, false}};
  for (const auto& c : cases) {
    Aws::RDS::Model::DBClusterSnapshot s;
    s.SetStatus(c.status);
    s.SetAllocatedStorage(2);
    s.SetStorageEncrypted(c.encrypted);
    s.SetKmsKeyId("key");
    s.SetSnapshotCreateTime(Aws::Utils::DateTime(int64_t{1500}));
    ClusterSnapshotInfo info;
    PopulateDBClusterSnapshotInfo(s, &info);
    EXPECT_EQ(c.want, info.status()) << c.status;
    EXPECT_EQ(c.encrypted, info.has_kms_key_id()) << c.status;
    EXPECT_EQ(2 * 1073741824LL, info.size_bytes());
    EXPECT_EQ(1500000, info.snapshot_creation_time_usecs());
    EXPECT_FALSE(info.has_snapshot_type());
  }
}

TEST(AwsUtil, DBSnapshotRecord) {
  struct {
    const char* status;
    SnapshotInfo::Status want;
    bool encrypted;
  } cases[] = {{"creating", SnapshotInfo::kCreating, false},
               {"pending", SnapshotInfo::kCreating, true},
               {"available", SnapshotInfo::kAvailable, true},
               {"Available", SnapshotInfo::kUnknown, false},
               {"copying", SnapshotInfo::kUnknown, true},
               {"", SnapshotInfo::kUnknown, false}};
  for (const auto& c : cases) {
    Aws::RDS::Model::DBSnapshot s;
    s.SetDBSnapshotIdentifier("snap-1");
    s.SetDBSnapshotArn("arn:aws:rds:us-west-2:1:snapshot:snap-1");
    s.SetStatus(c.status);
    s.SetAllocatedStorage(3);
    s.SetPercentProgress(40);
    s.SetEncrypted(c.encrypted);
    s.SetKmsKeyId("");
    s.SetSnapshotCreateTime(Aws::Utils::DateTime(int64_t{1500}));
    // What the record held before: the type and, unencrypted, the key stay.
    SnapshotInfo info;
    info.set_snapshot_type(SnapshotInfo::kAutomated);
    info.set_kms_key_id("old");
    info.set_size_bytes(1);
    PopulateDBSnapshotInfo(s, &info);
    EXPECT_EQ(c.want, info.status()) << c.status;
    EXPECT_EQ("snap-1", info.db_snapshot_id());
    EXPECT_EQ("arn:aws:rds:us-west-2:1:snapshot:snap-1", info.db_snapshot_arn());
    EXPECT_EQ(3 * 1073741824LL, info.size_bytes());
    EXPECT_EQ(40, info.percent_progress());
    EXPECT_EQ(1500000, info.snapshot_creation_time_usecs());
    EXPECT_EQ(c.encrypted ? "" : "old", info.kms_key_id()) << c.status;
    EXPECT_EQ(SnapshotInfo::kAutomated, info.snapshot_type());
  }
  // Zero storage is written, and an unencrypted key never reaches a fresh record.
  Aws::RDS::Model::DBSnapshot empty;
  empty.SetStatus("available");
  empty.SetKmsKeyId("key");
  SnapshotInfo fresh;
  PopulateDBSnapshotInfo(empty, &fresh);
  EXPECT_TRUE(fresh.has_size_bytes());
  EXPECT_EQ(0, fresh.size_bytes());
  EXPECT_TRUE(fresh.has_db_snapshot_id());
  EXPECT_FALSE(fresh.has_kms_key_id());
  EXPECT_FALSE(fresh.has_snapshot_type());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
