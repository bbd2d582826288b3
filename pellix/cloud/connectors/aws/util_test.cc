#include "pellix/cloud/connectors/aws/util.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "pellix/cloud/connectors/aws/flags.h"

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

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
