// The VM-import role, snapshot and image imports, instance export with its
// bucket grant, and the image operations against the local AWS. moto lacks
// the import, export and cancel calls: their answers come from shim rules,
// naming images and snapshots made in moto, so the tagging and HeadObject
// that follow reach real resources.

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "testing/base/scoped_temp_dir.h"
#include "pellix/cloud/connectors/aws/ops/cancel_export_task_op.h"
#include "pellix/cloud/connectors/aws/ops/cancel_import_image_task_op.h"
#include "pellix/cloud/connectors/aws/ops/create_image_from_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/create_vmimport_role_op.h"
#include "pellix/cloud/connectors/aws/ops/deregister_image_op.h"
#include "pellix/cloud/connectors/aws/ops/export_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/get_export_task_status_op.h"
#include "pellix/cloud/connectors/aws/ops/get_import_snapshot_task_status_op.h"
#include "pellix/cloud/connectors/aws/ops/import_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/import_vm_op.h"
#include "pellix/cloud/connectors/aws/ops/launch_vm_from_exported_image_op.h"
#include "pellix/cloud/connectors/aws/ops/register_image_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/storage_op_test.h"
#include "pellix/cloud/connectors/aws/ops/update_bucket_acl_op.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

// Format for Policy, with two %s that both take the bucket name. It holds three statements, for
// S3, EC2 and KMS, and the policy tests count on that number. Any other percent sign added here
// would have to be doubled, because the text goes through StringPrintf.
constexpr char kCompletePolicy[] =
    R"({"Version": "2012-10-17", "Statement": [)"
    R"({"Effect": "Allow", "Action": ["s3:GetBucketLocation", "s3:GetObject", "s3:ListBucket"],)"
    R"( "Resource": ["arn:aws:s3:::%s", "arn:aws:s3:::%s/*"]},)"
    R"({"Effect": "Allow", "Action": ["ec2:ModifySnapshotAttribute", "ec2:CopySnapshot",)"
    R"( "ec2:RegisterImage", "ec2:Describe*", "ec2:ImportSnapshot"], "Resource": "*"},)"
    R"({"Effect": "Allow", "Action": ["kms:CreateGrant", "kms:Decrypt", "kms:DescribeKey",)"
    R"( "kms:Encrypt", "kms:GenerateDataKey*", "kms:ReEncrypt*"], "Resource": "*"}]})";

// Common ground of the tests below: Answer scripts what the shim returns for an action, Run drives
// an op to its end and gives back the error type and detail, and the request log shows which calls
// were made and in what order. Ops take their results through shared pointers, so a test keeps its
// own copy before moving the params into the op.
class VmImportExportOpsTest : public StorageOpTest {
 protected:
  void TearDown() override {
    // Flags belong to the process, so a value assigned inside a test would carry over to the next
    // one. These two are put back here; tests that change other flags hold a FlagSaver instead.
    FLAGS_aws_connector_max_import_vm_wait_retries = 2000;
    FLAGS_aws_connector_export_acl_grantees =
        "c4d8eabf8db69dbe46bfe0e517100c554f01200b104d59cd408e777ba442a322,"
        "af913ca13efe7a94b88392711f6cfc8aa07c9d1454d4f190a624b126733a5602,"
        "834bafd86b15b6ca71074df0fd1f93d234b9d5e848a2cb31f880c149003ce36f";
    StorageOpTest::TearDown();
  }

  // Passes the bucket twice, so the format needs exactly two %s, as kCompletePolicy has.
  static std::string Policy(const char* format, const std::string& bucket) {
    return StringPrintf(format, bucket.c_str(), bucket.c_str());
  }
  static Json::Value Iam(const std::string& args) { return AwsIn(kRegion, args, "iam"); }
  static Json::Value S3(const std::string& args) { return AwsIn(kRegion, args, "s3api"); }
  // Writes 'text' to a temporary file for awscli's arguments.
  static std::string File(const std::string& name, const std::string& text) {
    // Static, so the directory is made on the first call and shared by later ones; a file written
    // again under the same name replaces the earlier text.
    static ::tarvex::testing::ScopedTempDir dir("vm_import_export");
    const std::string path = dir.Path(name);
    FILE* f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    return path;
  }
  // Runs the role op for one bucket. With role left empty the op picks the name itself: bucket-new
  // gives vmimport-bucket-new, and an empty bucket gives vmimport-tarvex-default.
  std::pair<int32_t, std::string> Role(const std::string& bucket, const std::string& role = "") {
    records::CreateVMImportRoleParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.bucket_name = bucket;
    p.role_name = role;
    return Run(std::make_shared<CreateVMImportRoleOp>(std::move(p)));
  }
  // An image of a new instance made in moto: (image id, its root snapshot id).
  static std::pair<std::string, std::string> MakeImage(const std::string& name) {
    const std::string instance = Launch();
    const std::string image =
        Aws("create-image --instance-id " + instance + " --name " + name)["ImageId"].asString();
    const Json::Value d = Aws("describe-images --image-ids " + image)["Images"][0];
    return {image, d["BlockDeviceMappings"][0]["Ebs"]["SnapshotId"].asString()};
  }
  // Wraps zero or more item elements in the envelope of a DescribeImportImageTasks answer.
  static std::string ImportImageTasks(const std::string& items) {
    return "<DescribeImportImageTasksResponse><importImageTaskSet>" + items +
           "</importImageTaskSet></DescribeImportImageTasksResponse>";
  }
  // Scripts a 200 answer that is used up after 'times' requests of the action. Rules for the same
  // action are served in the order they were added, so an active answer followed by a completed
  // one plays out a task that finishes on the second poll.
  bool Answer(const std::string& action, const std::string& body, int times = 1) {
    return server_->AddRules(Rule("{\"action\": \"" + action + "\"}", 200, body, times));
  }
  // The actions of the shim log in order, those of 'wanted' only.
  std::vector<std::string> Actions(const std::vector<std::string>& wanted) {
    Json::Value log;
    std::istringstream in(server_->RequestLog());
    in >> log;
    std::vector<std::string> out;
    for (const Json::Value& e : log) {
      const std::string a = e["action"].asString();
      // Dropping the other actions lets a test compare an exact sequence without naming unrelated
      // calls the op makes.
      if (std::find(wanted.begin(), wanted.end(), a) != wanted.end()) out.push_back(a);
    }
    return out;
  }
};

// Checks the policy merge by itself, as a plain function from the existing document and the bucket
// ARN to a new document, with the return value saying whether a write is needed.
TEST_F(VmImportExportOpsTest, PolicyRows) {
  const std::string arn = "arn:aws:s3:::b1";
  // The counts follow from what is kept and what is missing. With nothing to keep, the result has
  // S3, EC2 and KMS, so 3, or 2 without a bucket. The single-string row keeps its one statement
  // and gains EC2 and KMS, so 3. A policy for B1 does not cover b1, so its three statements stay
  // and one for b1 makes 4.
  struct Case {
    std::string name;
    std::string existing;
    std::string bucket_arn;
    bool write;
    int statements;  // in the written document
  } cases[] = {
      {"complete", Policy(kCompletePolicy, "b1"), arn, false, 0},
      {"another version", [] {
         std::string p = Policy(kCompletePolicy, "b1");
         p.replace(p.find("2012-10-17"), 10, "2008-10-17");
         return p;
       }(), arn, true, 3},
      {"none", "", arn, true, 3},
      {"no bucket: no S3 statement", "", "", true, 2},
      {"single-string action does not count",
       R"({"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Action": "s3:GetObject",)"
       R"( "Resource": "*"}]})", "", true, 3},
      {"bucket ARN in another case", [] {
         std::string p = Policy(kCompletePolicy, "B1");
         return p;
       }(), arn, true, 4},
      {"unparsable", "{not json", arn, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(c.write, CreateVMImportRoleOp::GetUpdatedVMImportPolicy(c.existing, c.bucket_arn, &out));
    // With no write due there is no document to parse, so the count of 0 in the complete row is
    // not compared.
    if (!c.write) continue;
    Json::Value doc;
    std::istringstream in(out);
    in >> doc;
    EXPECT_EQ("2012-10-17", doc["Version"].asString());
    EXPECT_EQ(static_cast<unsigned>(c.statements), doc["Statement"].size()) << out;
    if (c.name == "no bucket: no S3 statement") {
      for (const Json::Value& s : doc["Statement"]) {
        // rfind with position 0 returns 0 just when the text starts with "s3:", so this rejects a
        // statement whose first action is an S3 one.
        EXPECT_NE(0u, s["Action"][0].asString().rfind("s3:", 0)) << out;
      }
    }
  }
}

// Takes one role through its life: created, found complete, found outdated and rewritten, and last
// the default role used without a bucket. The steps build on each other, since the second and
// third need the role that the first one left in moto.
TEST_F(VmImportExportOpsTest, RoleIsCreatedOrCheckedOrRewritten) {
  // No role: create, put, then six reads.
  auto r = Role("bucket-new");
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // The first GetRole finds nothing and leads to CreateRole; the policy is then read before it is
  // written. The six GetRole calls at the end come after the write.
  EXPECT_EQ((std::vector<std::string>{"GetRole", "CreateRole", "GetRolePolicy", "PutRolePolicy",
                                      "GetRole", "GetRole", "GetRole", "GetRole", "GetRole",
                                      "GetRole"}),
            Actions({"GetRole", "CreateRole", "GetRolePolicy", "PutRolePolicy"}));
  Json::Value written = Iam("get-role-policy --role-name vmimport-bucket-new --policy-name "
                            "tarvex-policy-for-bucket-new")["PolicyDocument"];
  EXPECT_EQ("2012-10-17", written["Version"].asString());
  ASSERT_EQ(3u, written["Statement"].size());
  // The merge puts the S3 statement first and the bucket's own ARN first among its resources,
  // which this index relies on.
  EXPECT_EQ("arn:aws:s3:::bucket-new", written["Statement"][0]["Resource"][0].asString());
  EXPECT_EQ("vmie.amazonaws.com",
            Iam("get-role --role-name vmimport-bucket-new")["Role"]["AssumeRolePolicyDocument"]
                ["Statement"][0]["Principal"]["Service"].asString());

  // Complete: no write and no wait.
  ASSERT_TRUE(server_->ClearRules());
  r = Role("bucket-new");
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // The exact list works because clearing the rules also restarts the request log; the calls of
  // the creation above would otherwise be in it.
  EXPECT_EQ((std::vector<std::string>{"GetRole", "GetRolePolicy"}),
            Actions({"GetRole", "CreateRole", "GetRolePolicy", "PutRolePolicy"}));
  EXPECT_EQ(1, logs_.Count("Updating vmimport policy for role is not needed"));

  // Another version (IAM keeps it URL-encoded; moto takes none older): rewritten,
  // then six reads.
  std::string old = Policy(kCompletePolicy, "bucket-new");
  // The length 10 is that of the date being replaced, so the rest of the document stays as it was.
  old.replace(old.find("2012-10-17"), 10, "2008-10-17");
  std::string encoded;
  // Percent-encodes everything but letters and digits, so { becomes %7B and a space %20. This also
  // keeps quotes out of the XML answer below. The unsigned type matters: isalnum must not get a
  // negative value, and %02X then prints two digits.
  for (unsigned char ch : old) {
    if (isalnum(ch)) {
      encoded += static_cast<char>(ch);
    } else {
      encoded += StringPrintf("%%%02X", ch);
    }
  }
  ASSERT_TRUE(server_->ClearRules());
  // Served once, to the op's own read. The get-role-policy call further down therefore reaches
  // moto and shows what the op really wrote.
  ASSERT_TRUE(Answer("GetRolePolicy",
                     "<GetRolePolicyResponse><GetRolePolicyResult><RoleName>vmimport-bucket-new"
                     "</RoleName><PolicyName>tarvex-policy-for-bucket-new</PolicyName>"
                     "<PolicyDocument>" + encoded + "</PolicyDocument></GetRolePolicyResult>"
                     "</GetRolePolicyResponse>"));
  r = Role("bucket-new");
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(1, Count("", "PutRolePolicy"));
  // One lookup of the role at the start and six reads after the write.
  EXPECT_EQ(7, Count("", "GetRole"));
  written = Iam("get-role-policy --role-name vmimport-bucket-new --policy-name "
                "tarvex-policy-for-bucket-new")["PolicyDocument"];
  EXPECT_EQ("2012-10-17", written["Version"].asString());
  EXPECT_EQ(3u, written["Statement"].size());

  // Without a bucket: the default role, no S3 statement.
  ASSERT_TRUE(server_->ClearRules());
  r = Role("");
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  written = Iam("get-role-policy --role-name vmimport-tarvex-default --policy-name "
                "tarvex-policy-for-tarvex-default")["PolicyDocument"];
  // The EC2 and KMS statements remain; there is no bucket for an S3 statement to name.
  EXPECT_EQ(2u, written["Statement"].size());
}

// Covers a successful start of the import, the limits that refuse one, and then the status op that
// follows the task. The answers for the task come from rules, while the completed row uses a real
// snapshot id from moto.
TEST_F(VmImportExportOpsTest, SnapshotImportRunsTheRoleFirstThenMapsTheTaskStatus) {
  ASSERT_TRUE(Answer("ImportSnapshot", "<ImportSnapshotResponse><importTaskId>import-snap-7"
                                       "</importTaskId></ImportSnapshotResponse>"));
  records::ImportSnapshotParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.s3_bucket = "disks";
  p.s3_key = "disk.vmdk";
  p.disk_format = records::DiskFormat::kVmdk;
  p.client_token = "token-1";
  // The op gets one reference and the test keeps the other, because p is moved away before the
  // result is read.
  auto task = std::make_shared<std::string>();
  p.result = task;
  auto r = Run(std::make_shared<ImportSnapshotOp>(std::move(p)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ("import-snap-7", *task);
  const auto order = Actions({"GetRole", "PutRolePolicy", "ImportSnapshot"});
  // Stops the test on an empty list, where front and back would be undefined.
  ASSERT_FALSE(order.empty());
  // The import names the role in its request, so the role has to be there first: the role calls
  // open the sequence and the import closes it.
  EXPECT_EQ("GetRole", order.front());
  EXPECT_EQ("ImportSnapshot", order.back());
  const std::string body = LastBody("ImportSnapshot");
  EXPECT_EQ("vmimport-disks", Field(body, "RoleName"));
  EXPECT_EQ("VMDK", Field(body, "DiskContainer.Format"));
  // should_encrypt was not set, and the field is then absent from the request instead of being
  // sent as false.
  EXPECT_FALSE(Names(body, "Encrypted"));

  // AWS's limit of running imports is waited out; a quota refusal names the quota page.
  ASSERT_TRUE(server_->ClearRules());
  // Two refusals of the kind that is waited out, then one of the kind that ends the op. That makes
  // the three ImportSnapshot requests counted below.
  ASSERT_TRUE(Fail("ImportSnapshot", 400, "ResourceLimitExceeded", "too many imports", 2));
  ASSERT_TRUE(Fail("ImportSnapshot", 400, "ResourceCountLimitExceeded", "quota", 1));
  records::ImportSnapshotParams q;
  q.base = Base();
  q.region_name = kRegion;
  q.s3_bucket = "disks";
  q.s3_key = "disk.vmdk";
  q.client_token = "token-2";
  q.result = std::make_shared<std::string>();
  r = Run(std::make_shared<ImportSnapshotOp>(std::move(q)));
  EXPECT_EQ(ErrorProto::kResourceCountLimitExceeded, r.first);
  EXPECT_EQ("Error importing snapshot from S3 bucket. Error: " +
                std::to_string(ErrorProto::kResourceCountLimitExceeded) +
                " msg: quota Please Increase Concurrent task limit for ImportImage, "
                "ImportSnapshot, and ExportImage at https://us-east-1.console.aws.amazon.com"
                "/servicequotas/home/services/vmimportexport/quotas",
            r.second);
  EXPECT_EQ(3, Count("", "ImportSnapshot"));

  const std::string snapshot = MakeSnapshot();
  // Builds a one-task answer. Progress and snapshot id may be empty, which is how the rows script
  // a task that reports neither.
  auto item = [](const std::string& status, const std::string& progress, const std::string& id) {
    return "<DescribeImportSnapshotTasksResponse><importSnapshotTaskSet><item><importTaskId>"
           "import-snap-7</importTaskId><snapshotTaskDetail><status>" + status +
           "</status><progress>" + progress + "</progress><snapshotId>" + id +
           "</snapshotId><statusMessage>m</statusMessage></snapshotTaskDetail></item>"
           "</importSnapshotTaskSet></DescribeImportSnapshotTasksResponse>";
  };
  // A finished task counts as 100 percent even though its answer has an empty progress. The
  // deleted and unknown rows expect -1, the value set before the run, so they show that progress
  // was left alone.
  struct Case {
    std::string name;
    std::vector<std::string> answers;
    bool wait;
    int32_t type;
    records::ImportSnapshotTaskStatus status;
    int progress;
  } cases[] = {
      {"active, not waiting", {item("active", "40", "")}, false, ErrorProto::kNoError,
       records::ImportSnapshotTaskStatus::kActive, 40},
      {"active, then completed", {item("active", "50", ""), item("completed", "", snapshot)}, true,
       ErrorProto::kNoError, records::ImportSnapshotTaskStatus::kCompleted, 100},
      {"deleted", {item("deleted", "", "")}, false, ErrorProto::kNoError,
       records::ImportSnapshotTaskStatus::kDeleted, -1},
      {"unknown status", {item("exploded", "", "")}, false, ErrorProto::kCloudInternalError,
       records::ImportSnapshotTaskStatus::kActive, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    // The waiting row has two answers, active and then completed, so it passes only if the op
    // polls again after the first.
    for (const std::string& a : c.answers) ASSERT_TRUE(Answer("DescribeImportSnapshotTasks", a));
    records::GetImportSnapshotTaskStatusParams sp;
    sp.base = Base();
    sp.region_name = kRegion;
    sp.import_snapshot_task_id = "import-snap-7";
    sp.wait_for_completion = c.wait;
    auto result = std::make_shared<records::GetImportSnapshotTaskStatusResult>();
    // A value no task reports, so that an untouched field can be told from a progress of 0.
    result->progress_pct = -1;
    sp.result = result;
    r = Run(std::make_shared<GetImportSnapshotTaskStatusOp>(std::move(sp)));
    EXPECT_EQ(c.type, r.first) << r.second;
    EXPECT_EQ(c.status, result->status);
    EXPECT_EQ(c.progress, result->progress_pct);
    if (c.status == records::ImportSnapshotTaskStatus::kCompleted) {
      EXPECT_EQ(snapshot, result->snapshot_id);
    }
  }
}

// Encryption reaches the request only when asked for, and only then does a
// refused request name the key page; a disk format outside the table is left
// out; the caller's task id stays untouched on failure.
TEST_F(VmImportExportOpsTest, SnapshotImportEncryptionAndFormat) {
  struct Case {
    const char* name;
    bool encrypt;
    // Starts with a space because it is appended directly to the text of the refusal.
    std::string hint;
  } cases[] = {
      {"encrypted", true,
       " Please create a CMK with alias alias/k1 at https://us-east-1.console.aws.amazon.com"
       "/kms/home#/kms/keys/create"},
      {"not encrypted", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(Fail("ImportSnapshot", 400, "InvalidParameterValue", "bad key", 1));
    // Taken before the run so that the check below measures the difference, one request, whatever
    // the log held already.
    const int before = Count("", "ImportSnapshot");
    records::ImportSnapshotParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.s3_bucket = "disks";
    p.s3_key = "disk.raw";
    // A value outside the table that maps formats to names. The op must leave the field out and
    // still send the request.
    p.disk_format = static_cast<records::DiskFormat>(9);
    p.client_token = "token-3";
    p.should_encrypt = c.encrypt;
    p.kms_key_id = "alias/k1";
    auto task = std::make_shared<std::string>("untouched");
    p.result = task;
    auto r = Run(std::make_shared<ImportSnapshotOp>(std::move(p)));
    EXPECT_EQ(ErrorProto::kInvalidRequest, r.first);
    EXPECT_EQ("Error importing snapshot from S3 bucket. Error: " + std::to_string(ErrorProto::kInvalidRequest) +
                  " msg: bad key" + c.hint,
              r.second);
    EXPECT_EQ("untouched", *task);
    // One request for one run: this refusal is not sent again, unlike the running-imports limit in
    // the test above.
    EXPECT_EQ(before + 1, Count("", "ImportSnapshot"));
    const std::string body = LastBody("ImportSnapshot");
    EXPECT_FALSE(Names(body, "DiskContainer.Format"));
    EXPECT_EQ("disk.raw", Field(body, "DiskContainer.UserBucket.S3Key"));
    // kms_key_id is set in both rows, so the second row shows that the key alone does not turn
    // encryption on or reach the request.
    EXPECT_EQ(c.encrypt, Names(body, "Encrypted"));
    EXPECT_EQ(c.encrypt, Names(body, "KmsKeyId"));
  }
}

// Runs the whole image import twice, once from a disk in S3 and once from a snapshot, then ends
// two more imports early: one by running out of status retries and one by the caller's
// cancellation.
TEST_F(VmImportExportOpsTest, VmImportFromS3AndFromASnapshot) {
  // Made in moto so that the tagging after the import finds a real image and snapshot. The task
  // itself is scripted and just names these ids as its outcome.
  const auto image = MakeImage("imported-a");
  const std::string task = "import-ami-1";
  const std::string active =
      "<item><importTaskId>" + task + "</importTaskId><status>active</status><progress>30"
      "</progress><statusMessage>converting</statusMessage></item>";
  const std::string completed =
      "<item><importTaskId>" + task + "</importTaskId><status>completed</status><imageId>" +
      image.first + "</imageId><snapshotDetailSet><item><snapshotId>" + image.second +
      "</snapshotId></item></snapshotDetailSet></item>";
  for (bool from_s3 : {true, false}) {
    SCOPED_TRACE(from_s3 ? "from S3" : "from a snapshot");
    ASSERT_TRUE(server_->ClearRules());
    // The expected progress line is the same in both passes, so the lines of the first must not be
    // left to satisfy the second.
    progress_.clear();
    ASSERT_TRUE(Answer("ImportImage", "<ImportImageResponse><importTaskId>" + task +
                                          "</importTaskId></ImportImageResponse>"));
    // The first poll sees the task active and the second sees it completed, hence the two status
    // requests expected below and the progress line with retry_count 0.
    ASSERT_TRUE(Answer("DescribeImportImageTasks", ImportImageTasks(active)));
    ASSERT_TRUE(Answer("DescribeImportImageTasks", ImportImageTasks(completed)));
    records::ImportVMParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.description = "appliance";
    if (from_s3) {
      p.disk_s3_bucket = "vm-disks";
      p.disk_s3_key = "disk.raw";
    } else {
      p.snapshot_id = image.second;
    }
    // The two passes tag the same image and snapshot. Different names make sure that the tag read
    // at the end was set by the current pass.
    p.image_name = from_s3 ? "appliance-s3" : "appliance-snap";
    p.tags = {{"team", "import"}};
    auto result = std::make_shared<records::ImportVMResult>();
    p.result = result;
    auto r = Run(std::make_shared<ImportVMOp>(std::move(p)));
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    EXPECT_EQ(image.first, result->image_id);
    ASSERT_EQ(1u, result->snapshot_infos.size());
    EXPECT_EQ(image.second, result->snapshot_infos[0].snapshot_id);
    const std::string body = LastBody("ImportImage");
    // The role follows the disk's bucket, so vm-disks gives vmimport-vm-disks. An import from a
    // snapshot has no bucket and uses the default role.
    EXPECT_EQ(from_s3 ? "vmimport-vm-disks" : "vmimport-tarvex-default", Field(body, "RoleName"));
    EXPECT_EQ(from_s3, Names(body, "DiskContainer.1.UserBucket.S3Bucket"));
    EXPECT_EQ(!from_s3, Names(body, "DiskContainer.1.SnapshotId"));
    // The licence type was left at its default, which is sent as BYOL; VmImportEndings covers
    // another value.
    EXPECT_EQ("BYOL", Field(body, "LicenseType"));
    EXPECT_EQ(2, Count("", "DescribeImportImageTasks"));
    const auto progress = Progress();
    EXPECT_NE(progress.end(),
              std::find(progress.begin(), progress.end(),
                        "Import task in progress: 30 with status converting. Retrying. "
                        "retry_count 0."));
    // The tags reached the image and its snapshot in moto.
    for (const std::string& id : {image.first, image.second}) {
      Json::Value tags = Aws("describe-tags --filters Name=resource-id,Values=" + id)["Tags"];
      std::string name;
      for (const Json::Value& t : tags) {
        // The Name tag comes from image_name, and the op puts it on the image as well as on its
        // snapshot.
        if (t["Key"].asString() == "Name") name = t["Value"].asString();
      }
      EXPECT_EQ(from_s3 ? "appliance-s3" : "appliance-snap", name) << id;
    }
  }

  // Too long: cancelled, CancelImportTask in the log.
  ASSERT_TRUE(server_->ClearRules());
  // With no retries the first status fetch that still says active is the last one, which the error
  // text counts as 1 times.
  FLAGS_aws_connector_max_import_vm_wait_retries = 0;
  ASSERT_TRUE(Answer("ImportImage", "<ImportImageResponse><importTaskId>" + task +
                                        "</importTaskId></ImportImageResponse>"));
  // More answers than the op should need, so an extra poll would again see an active task.
  ASSERT_TRUE(Answer("DescribeImportImageTasks", ImportImageTasks(active), 5));
  ASSERT_TRUE(Answer("CancelImportTask", "<CancelImportTaskResponse><importTaskId>" + task +
                                             "</importTaskId></CancelImportTaskResponse>"));
  records::ImportVMParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.description = "slow";
  p.snapshot_id = image.second;
  p.result = std::make_shared<records::ImportVMResult>();
  auto r = Run(std::make_shared<ImportVMOp>(std::move(p)));
  EXPECT_EQ(ErrorProto::kNonExistent, r.first);
  EXPECT_EQ("Failed to import VM. Import taking too long. Retried status fetch: 1 times", r.second);
  EXPECT_EQ(1, Count("", "CancelImportTask"));
  EXPECT_EQ("Cancelled by Tarvex as Import is taking too long.",
            Field(LastBody("CancelImportTask"), "CancelReason"));

  // The caller's cancellation.
  ASSERT_TRUE(server_->ClearRules());
  // Back to a high limit, so that the next run cannot end for taking too long and its result must
  // come from the cancellation.
  FLAGS_aws_connector_max_import_vm_wait_retries = 2000;
  ASSERT_TRUE(Answer("ImportImage", "<ImportImageResponse><importTaskId>" + task +
                                        "</importTaskId></ImportImageResponse>"));
  ASSERT_TRUE(Answer("DescribeImportImageTasks", ImportImageTasks(active), 5));
  ASSERT_TRUE(Fail("CancelImportTask", 400, "InvalidSnapshot.NotFound", "no such task", 1));
  // p was moved into the previous op; assigning a fresh value clears whatever the move left behind
  // before the fields are set again.
  p = {};
  p.base = Base();
  p.region_name = kRegion;
  p.description = "cancelled";
  p.snapshot_id = image.second;
  // The op hands over a shared flag and reads it afterwards. Setting it at once requests the
  // cancellation the first time the op asks.
  p.cancellation_check_cb = [](std::shared_ptr<bool> cancel) { *cancel = true; };
  p.result = std::make_shared<records::ImportVMResult>();
  progress_.clear();
  r = Run(std::make_shared<ImportVMOp>(std::move(p)));
  // The refused CancelImportTask does not replace the outcome: the caller still gets kCancel with
  // its own text.
  EXPECT_EQ(ErrorProto::kCancel, r.first);
  EXPECT_EQ("Cancellation requested", r.second);
  // An unknown task counts as cancelled.
  const auto progress = Progress();
  EXPECT_NE(progress.end(), std::find(progress.begin(), progress.end(),
                                      "Image Import task " + task + " successfully cancelled."));
}

// How an image import ends when ImportImage is refused or throttled past its
// retries, or the task ends deleted; a licence type other than 0 sends an
// empty one.
TEST_F(VmImportExportOpsTest, VmImportEndings) {
  // Restores the retry flag set next when the test ends, which the fixture's TearDown does not do.
  gflags::FlagSaver saver;
  // One retry means at most two ImportImage requests, the number the throttled row expects.
  FLAGS_aws_connector_max_import_vm_retries = 1;
  const std::string started =
      "<ImportImageResponse><importTaskId>import-ami-9</importTaskId></ImportImageResponse>";
  const std::string deleted = ImportImageTasks(
      "<item><importTaskId>import-ami-9</importTaskId><status>deleted</status>"
      "<statusMessage>ClientError: unsupported disk</statusMessage></item>");
  struct Case {
    std::string name;
    // Run inside the loop and not while the table is built, because each row starts by clearing
    // the rules and its script has to be added after that.
    std::function<bool()> script;
    // -1 stands for an error whose exact type is not pinned down: the check below accepts anything
    // but success and kRetry.
    int32_t type;
    std::string detail_prefix;
    int imports;
  } cases[] = {
      {"throttled past the retries",
       [&] { return Fail("ImportImage", 503, "RequestLimitExceeded", "slow down", 5); }, ErrorProto::kRetry,
       "Error importing VM. AWS Error: ", 2},
      {"refused: no retry",
       [&] { return Fail("ImportImage", 400, "InvalidParameter", "bad disk", 5); }, -1,
       "Error importing VM. AWS Error: ", 1},
      {"task deleted",
       [&] { return Answer("ImportImage", started) && Answer("DescribeImportImageTasks", deleted); },
       ErrorProto::kInvalidRequest, "Failed to import VM. ClientError: unsupported disk", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(c.script());
    records::ImportVMParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.description = "appliance";
    p.disk_s3_bucket = "vm-disks";
    p.disk_s3_key = "disk.raw";
    p.license_type = 1;
    auto result = std::make_shared<records::ImportVMResult>();
    p.result = result;
    auto r = Run(std::make_shared<ImportVMOp>(std::move(p)));
    if (c.type >= 0) {
      EXPECT_EQ(c.type, r.first) << r.second;
    } else {
      EXPECT_NE(ErrorProto::kNoError, r.first);
      EXPECT_NE(ErrorProto::kRetry, r.first);
    }
    // Passes when the detail begins with the prefix, since rfind at position 0 returns 0 in that
    // case alone. The text after it is left open.
    EXPECT_EQ(0u, r.second.rfind(c.detail_prefix, 0)) << r.second;
    EXPECT_EQ(c.imports, Count("", "ImportImage"));
    // Field also gives an empty string for a parameter that is absent, so Names is needed to show
    // that the licence type was sent and was empty.
    EXPECT_TRUE(Names(LastBody("ImportImage"), "LicenseType"));
    EXPECT_EQ("", Field(LastBody("ImportImage"), "LicenseType"));
    EXPECT_TRUE(result->image_id.empty());
    EXPECT_TRUE(result->snapshot_infos.empty());
  }
}

// Follows one bucket's ACL through a run that must add grants, one that finds them in place and
// one with nobody to grant to, and ends with a request that names no bucket.
TEST_F(VmImportExportOpsTest, BucketGrantRowsKeepTheGrants) {
  // Distinct ids of 64 characters, so a grant in the ACL can be traced to the account it was made
  // for.
  const std::string full_a(64, 'a');
  const std::string full_b(64, 'b');
  const std::string reader(64, 'c');
  // The space after the comma is deliberate: it must not become part of the second id.
  FLAGS_aws_connector_export_acl_grantees = full_a + ", " + full_b;
  S3("create-bucket --bucket export-bucket");
  const std::string owner = S3("get-bucket-acl --bucket export-bucket")["Owner"]["ID"].asString();
  // Sends the same request on each call, so the differences between the steps come from the
  // bucket's ACL and the grantee flag.
  auto grant = [&] {
    records::UpdateBucketAclParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.bucket_name = "export-bucket";
    return Run(std::make_shared<UpdateBucketAclOp>(std::move(p)));
  };
  // One export account can only read: the missing grants are added.
  S3("put-bucket-acl --bucket export-bucket --grant-full-control id=" + owner + ",id=" + full_a +
     " --grant-read id=" + reader + ",id=" + full_b);
  // The set-up above wrote the ACL too. Clearing here leaves the op's own PUT as the one that is
  // counted.
  ASSERT_TRUE(server_->ClearRules());
  auto r = grant();
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(1, CountQuery("PUT", "/export-bucket", "acl"));
  std::vector<std::string> full, read;
  Json::Value acl = S3("get-bucket-acl --bucket export-bucket");
  for (const Json::Value& g : acl["Grants"]) {
    (g["Permission"].asString() == "FULL_CONTROL" ? full : read).push_back(g["Grantee"]["ID"].asString());
  }
  // Grants are compared as sorted lists, so their order in the ACL does not matter while a
  // duplicate would still show.
  std::sort(full.begin(), full.end());
  std::sort(read.begin(), read.end());
  // full_a had full control already and full_b gains it. The owner was in the ACL before and must
  // not be listed a second time.
  std::vector<std::string> want_full = {owner, full_a, full_b};
  std::sort(want_full.begin(), want_full.end());
  EXPECT_EQ(want_full, full);  // the owner once
  // full_b keeps its old read grant beside the new full one. Writing an ACL replaces it as a
  // whole, so the op has to send the existing grants along or they would be lost.
  std::vector<std::string> want_read = {reader, full_b};
  std::sort(want_read.begin(), want_read.end());
  EXPECT_EQ(want_read, read);  // kept

  // Every export account has full control: nothing is written.
  ASSERT_TRUE(server_->ClearRules());
  r = grant();
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(0, CountQuery("PUT", "/export-bucket", "acl"));

  // An empty list: nothing to grant.
  FLAGS_aws_connector_export_acl_grantees = " , ";
  // The flag now holds two blank entries, which count as no grantee. The op succeeds without a
  // write.
  r = grant();
  EXPECT_EQ(ErrorProto::kNoError, r.first);
  EXPECT_EQ(0, CountQuery("PUT", "/export-bucket", "acl"));

  // bucket_name stays empty, which the op refuses as an invalid request with its own text.
  records::UpdateBucketAclParams none;
  none.base = Base();
  none.region_name = kRegion;
  r = Run(std::make_shared<UpdateBucketAclOp>(std::move(none)));
  EXPECT_EQ(ErrorProto::kInvalidRequest, r.first);
  EXPECT_EQ("Bucket name is not provided", r.second);
}

// Walks an export from its start to its cancellation. The task calls are scripted, while the
// bucket, its ACL and the exported file are real in moto, so the grant and the size lookup run
// against actual objects.
TEST_F(VmImportExportOpsTest, ExportStatusAndCancel) {
  const std::string instance = Launch();
  S3("create-bucket --bucket exports");
  // A single grantee that the new bucket does not have yet, so the first export has to write the
  // ACL once.
  FLAGS_aws_connector_export_acl_grantees = std::string(64, 'e');
  // Shared by the first two exports, which differ in the scripted answer and in where the result
  // goes.
  auto export_op = [&](std::shared_ptr<std::string> out) {
    records::ExportInstanceParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.instance_id = instance;
    p.s3_bucket = "exports";
    p.s3_prefix = "vms/";
    p.disk_format = records::DiskFormat::kVmdk;
    p.result = std::move(out);
    return Run(std::make_shared<ExportInstanceOp>(std::move(p)));
  };
  ASSERT_TRUE(Answer("CreateInstanceExportTask",
                     "<CreateInstanceExportTaskResponse><exportTask><exportTaskId>"
                     "export-i-0abc123</exportTaskId><state>active</state></exportTask>"
                     "</CreateInstanceExportTaskResponse>"));
  auto id = std::make_shared<std::string>();
  auto r = export_op(id);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ("export-i-0abc123", *id);
  const std::string body = LastBody("CreateInstanceExportTask");
  EXPECT_EQ("VMDK", Field(body, "ExportToS3.DiskImageFormat"));
  EXPECT_EQ("vmware", Field(body, "TargetEnvironment"));
  // The export brings the bucket grant with it; no separate UpdateBucketAclOp is run here.
  EXPECT_EQ(1, CountQuery("PUT", "/exports", "acl"));

  // Already being exported: the task id from the message.
  ASSERT_TRUE(server_->ClearRules());
  // The error code looks like a limit, but the message names a task that is already running. The
  // op takes that task's id and reports success, so asking twice for the same export leads to one
  // task.
  ASSERT_TRUE(Fail("CreateInstanceExportTask", 400, "ResourceLimitExceeded",
                   "The instance " + instance + " is already being exported (export-i-0def456).",
                   1));
  auto existing = std::make_shared<std::string>();
  r = export_op(existing);
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ("export-i-0def456", *existing);
  // The id is read from "export-i-" up to the first character that cannot belong to it, here the
  // space and in the message above the closing bracket. Text that ends directly after the id gives
  // no result, as the next line shows.
  EXPECT_EQ("export-i-12ab", ExportInstanceOp::ExistingExportTaskId("x export-i-12ab is"));
  EXPECT_EQ("", ExportInstanceOp::ExistingExportTaskId("x export-i-12ab"));
  EXPECT_EQ("", ExportInstanceOp::ExistingExportTaskId("no task"));

  // A VHDX export is refused before any call.
  ASSERT_TRUE(server_->ClearRules());
  // Filled in completely apart from the unsupported format, so the refusal can come from nothing
  // else.
  records::ExportInstanceParams bad;
  bad.base = Base();
  bad.region_name = kRegion;
  bad.instance_id = instance;
  bad.s3_bucket = "exports";
  bad.s3_prefix = "vms/";
  bad.disk_format = records::DiskFormat::kVhdx;
  bad.result = std::make_shared<std::string>();
  r = Run(std::make_shared<ExportInstanceOp>(std::move(bad)));
  EXPECT_EQ(ErrorProto::kInvalidRequest, r.first);
  EXPECT_EQ("", r.second);
  EXPECT_EQ(0, Count("", "CreateInstanceExportTask"));

  // The status of a completed task reads the size of the exported file.
  const std::string file = File("disk", std::string(3000, 'd'));
  // The object's key must equal the s3Key in the scripted answer below, since the op takes the key
  // from the task to look up the size.
  S3("put-object --bucket exports --key vms/export-i-0abc123.vmdk --body " + file);
  remove(file.c_str());
  ASSERT_TRUE(Answer("DescribeExportTasks",
                     "<DescribeExportTasksResponse><exportTaskSet><item><exportTaskId>"
                     "export-i-0abc123</exportTaskId><state>completed</state><exportToS3><s3Key>"
                     "vms/export-i-0abc123.vmdk</s3Key></exportToS3></item></exportTaskSet>"
                     "</DescribeExportTasksResponse>"));
  records::GetExportTaskStatusParams sp;
  sp.base = Base();
  sp.region_name = kRegion;
  sp.export_task_id = "export-i-0abc123";
  sp.s3_bucket = "exports";
  auto status = std::make_shared<records::GetExportTaskStatusResult>();
  sp.result = status;
  r = Run(std::make_shared<GetExportTaskStatusOp>(std::move(sp)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(records::ExportTaskState::kExportTaskCompleted, status->state);
  EXPECT_EQ("vms/export-i-0abc123.vmdk", status->s3_key);
  // Matches the 3000 bytes uploaded above. The scripted answer carries no size, so the number has
  // to come from S3.
  EXPECT_EQ(3000, status->disk_size);

  ASSERT_TRUE(Answer("CancelExportTask", "<CancelExportTaskResponse><return>true</return>"
                                         "</CancelExportTaskResponse>"));
  records::CancelExportTaskParams cp;
  cp.base = Base();
  cp.region_name = kRegion;
  cp.export_task_id = "export-i-0abc123";
  r = Run(std::make_shared<CancelExportTaskOp>(std::move(cp)));
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // The result of a cancellation is just its error type, so the log line is what shows which task
  // was cancelled.
  EXPECT_EQ(1, logs_.Count("Export task: export-i-0abc123 has been cancelled successfully."));
}

// The status of a task that is not completed, or whose file cannot be read:
// what the record keeps, what the done callback says.
TEST_F(VmImportExportOpsTest, ExportStatusRows) {
  gflags::FlagSaver saver;
  // Without retries the lookup of the missing file is a single request, which the heads column of
  // that row counts on.
  FLAGS_pellix_cloud_connector_aws_max_retries = 0;
  S3("create-bucket --bucket status-exports");
  auto tasks = [](const std::string& items) {
    return "<DescribeExportTasksResponse><exportTaskSet>" + items +
           "</exportTaskSet></DescribeExportTasksResponse>";
  };
  // Each task names a file that is not in the bucket. A row that reads the size must therefore
  // fail, and the others show that no read took place.
  auto task = [](const std::string& state) {
    return "<item><exportTaskId>export-i-1</exportTaskId><state>" + state +
           "</state><exportToS3><s3Key>vms/gone.vmdk</s3Key></exportToS3></item>";
  };
  // The progress line expected for a completed task. It is checked in both directions: present for
  // completed, absent for the other states.
  const std::string completed_text = "Export task: export-i-1 completed, exported disk file: vms/gone.vmdk";
  struct Case {
    std::string name;
    std::string answer;
    std::string bucket;
    // -1 stands for any error, as the type for a missing file is not pinned down here.
    int32_t type;
    std::string detail;  // a part of it
    records::ExportTaskState state;
    // "kept" is the value set before the run. The key is filled in for a completed task and left
    // alone in the other rows.
    std::string s3_key;
    int heads;  // HeadObject requests
  } cases[] = {
      {"active: the state only", tasks(task("active")), "status-exports", ErrorProto::kNoError, "",
       records::ExportTaskState::kExportTaskActive, "kept", 0},
      {"cancelling", tasks(task("cancelling")), "status-exports", ErrorProto::kNoError, "",
       records::ExportTaskState::kExportTaskCancelling, "kept", 0},
      {"completed without a bucket: no size read", tasks(task("completed")), "", ErrorProto::kNoError, "",
       records::ExportTaskState::kExportTaskCompleted, "vms/gone.vmdk", 0},
      {"completed, its file deleted", tasks(task("completed")), "status-exports", -1,
       "Failed to get the object size. Error: ", records::ExportTaskState::kExportTaskCompleted,
       "vms/gone.vmdk", 1},
      {"no task listed", tasks(""), "status-exports", ErrorProto::kNonExistent, "export-i-1 is not listed",
       records::ExportTaskState::kExportTaskCancelled, "kept", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    progress_.clear();
    ASSERT_TRUE(Answer("DescribeExportTasks", c.answer));
    const int heads_before = CountQuery("HEAD", "/status-exports/vms/gone.vmdk", "");
    auto result = std::make_shared<records::GetExportTaskStatusResult>();
    // The rows that find a task expect some other state, so leaving the record alone would fail
    // them. The row with no task listed expects this very value to survive.
    result->state = records::ExportTaskState::kExportTaskCancelled;
    result->s3_key = "kept";
    result->disk_size = -7;
    records::GetExportTaskStatusParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.export_task_id = "export-i-1";
    p.s3_bucket = c.bucket;
    p.result = result;
    auto r = Run(std::make_shared<GetExportTaskStatusOp>(std::move(p)));
    if (c.type >= 0) {
      EXPECT_EQ(c.type, r.first) << r.second;
    } else {
      EXPECT_NE(ErrorProto::kNoError, r.first);
    }
    // An empty detail is found in any text, so the successful rows check nothing here.
    EXPECT_NE(std::string::npos, r.second.find(c.detail)) << r.second;
    EXPECT_EQ(c.state, result->state);
    EXPECT_EQ(c.s3_key, result->s3_key);
    // The preset size survives in every row: either no size was read or the read failed. A
    // successful read is covered by ExportStatusAndCancel.
    EXPECT_EQ(-7, result->disk_size);
    // Counts this row's requests alone by taking off the number seen before the run.
    EXPECT_EQ(c.heads, CountQuery("HEAD", "/status-exports/vms/gone.vmdk", "") - heads_before);
    const auto progress = Progress();
    const bool reported = std::find(progress.begin(), progress.end(), completed_text) != progress.end();
    // The line appears even in the row whose size lookup fails, so completion is reported whether
    // or not the file can be read.
    EXPECT_EQ(c.state == records::ExportTaskState::kExportTaskCompleted, reported);
  }
}

// Runs the same request twice. The first run creates the image and waits for it; the second finds
// an image of that name and returns its id without creating another.
TEST_F(VmImportExportOpsTest, ImageFromInstanceAdoptedByNameOrCreatedAndAwaited) {
  const std::string instance = Launch();
  auto create = [&](const std::string& name, std::shared_ptr<records::CreateImageFromInstanceResult> out) {
    records::CreateImageFromInstanceParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.instance_id = instance;
    p.image_name = name;
    p.result = std::move(out);
    return Run(std::make_shared<CreateImageFromInstanceOp>(std::move(p)));
  };
  // A new image, pending once.
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeImages\", \"body\": \"ImageId.1=\"}",
                                     200,
                                     "<DescribeImagesResponse><imagesSet><item><imageId>ami-x"
                                     "</imageId><imageState>pending</imageState></item></imagesSet>"
                                     "</DescribeImagesResponse>",
                                     1)));
  // The pending answer is tied to requests that carry ImageId.1, so the search by name passes it
  // by and reaches moto. It is served once, and the next poll sees the real image.
  auto made = std::make_shared<records::CreateImageFromInstanceResult>();
  auto r = create("golden", made);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(1, Count("", "CreateImage"));
  // The instance must not be restarted for the sake of the image, so the request has to say so.
  EXPECT_TRUE(Has(LastBody("CreateImage"), "NoReboot=true"));
  const Json::Value image = Aws("describe-images --image-ids " + made->image_id)["Images"][0];
  EXPECT_EQ("golden", image["Name"].asString());
  // The op reports the snapshot of the image's first block device, read here from moto for
  // comparison.
  EXPECT_EQ(image["BlockDeviceMappings"][0]["Ebs"]["SnapshotId"].asString(), made->root_snapshot_id);
  EXPECT_FALSE(made->root_snapshot_id.empty());

  // The same name again: adopted, nothing created.
  ASSERT_TRUE(server_->ClearRules());
  auto adopted = std::make_shared<records::CreateImageFromInstanceResult>();
  r = create("golden", adopted);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(made->image_id, adopted->image_id);
  EXPECT_EQ(0, Count("", "CreateImage"));
  // The search by name comes before the instance is looked up, so an adopted image needs no call
  // for the instance.
  EXPECT_EQ(0, Count("", "DescribeInstances"));
}

// Registers an image in moto and removes it again, then scripts two duplicate-name refusals. When
// the refusal names the existing image, its id is returned as a success; when it does not, the
// error stands.
TEST_F(VmImportExportOpsTest, RegisterAndDeregister) {
  auto register_op = [&](std::shared_ptr<std::string> out) {
    records::RegisterImageParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.ami_name = "registered";
    p.root_device_name = "/dev/sda1";
    records::BlockDeviceMapping m;
    m.device_name = "/dev/sda1";
    // A real snapshot from moto, which the unscripted first row needs to register the image.
    m.snapshot_id = MakeSnapshot();
    m.volume_type = "io1";
    m.num_iops = 200;
    p.block_device_mapping_vec = {m};
    p.ena_support = false;
    p.result = std::move(out);
    return Run(std::make_shared<RegisterImageOp>(std::move(p)));
  };
  struct Case {
    std::string name;
    std::string message;  // of a scripted already-exists answer; empty: moto's
    // In the second row the message ends in a full stop, which must not become part of the id. The
    // third message has no "ami-" in it, so there is nothing to return.
    int32_t type;
    std::string id;
  } cases[] = {
      {"registered", "", ErrorProto::kNoError, ""},
      {"already exists", "AMI name registered is already in use by AMI ami-0123456789abcdef0.",
       ErrorProto::kNoError, "ami-0123456789abcdef0"},
      {"already exists without an id", "AMI name registered is already in use.",
       ErrorProto::kAlreadyExists, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    if (!c.message.empty()) {
      ASSERT_TRUE(Fail("RegisterImage", 400, "InvalidAMIName.Duplicate", c.message, 1));
    }
    auto id = std::make_shared<std::string>();
    auto r = register_op(id);
    EXPECT_EQ(c.type, r.first) << r.second;
    if (c.message.empty()) {
      // moto chooses the id, so just its prefix can be checked.
      EXPECT_EQ(0u, id->rfind("ami-", 0));
      const std::string body = LastBody("RegisterImage");
      EXPECT_EQ("200", Field(body, "BlockDeviceMapping.1.Ebs.Iops"));
      EXPECT_EQ("false", Field(body, "EnaSupport"));
      // KernelId goes with paravirtual images, and this request did not ask for one.
      EXPECT_FALSE(Names(body, "KernelId"));
      // Deregistered; an image that is not there counts as done.
      for (const std::string& image : {*id, std::string("ami-0123456789abcdef0")}) {
        records::DeregisterImageParams d;
        d.base = Base();
        d.region_name = kRegion;
        d.image_id = image;
        auto dr = Run(std::make_shared<DeregisterImageOp>(std::move(d)));
        EXPECT_EQ(ErrorProto::kNoError, dr.first) << dr.second;
      }
      EXPECT_EQ(1, logs_.Count("AMI: ami-0123456789abcdef0 not found"));
      // The image deregistered in the loop above is gone from moto, so the op's success was more
      // than an answer without effect.
      EXPECT_EQ(0u, Aws("describe-images --filters Name=image-id,Values=" + *id)["Images"].size());
    } else if (c.type == ErrorProto::kNoError) {
      EXPECT_EQ(c.id, *id);
    }
  }
}

// What a registration sends by virtualization type and volume type, and the
// id taken from an already-exists message that ends early.
TEST_F(VmImportExportOpsTest, RegistrationRequestByVirtualizationAndVolumeType) {
  // A set value is not always sent. Each row has 3000 IOPS, yet gp2 sends none while io1 and gp3
  // do. Throughput goes out when it is above zero, as with the 250 of the first gp3 row. ENA
  // support is left out for paravirtual images even though that row asks for it.
  struct Case {
    std::string name;
    records::VirtualizationType virtualization;
    bool ena;
    std::string volume_type;
    int64_t throughput;
    std::string virtualization_sent;
    bool kernel;         // KernelId and RamdiskId sent (empty)
    std::string ena_sent;  // "" for none
    bool iops;
    bool throughput_sent;
  } cases[] = {
      {"paravirtual: kernel and RAM disk, no ENA", records::VirtualizationType::kParavirtual, true, "gp2", 0,
       "paravirtual", true, "", false, false},
      {"hvm without ENA says false", records::VirtualizationType::kHvm, false, "io1", 0, "hvm", false, "false",
       true, false},
      {"gp3 with throughput", records::VirtualizationType::kHvm, true, "gp3", 250, "hvm", false, "true", true,
       true},
      {"gp3 without throughput", records::VirtualizationType::kHvm, true, "gp3", 0, "hvm", false, "true", true,
       false},
      {"unknown virtualization: empty, ENA as for hvm", static_cast<records::VirtualizationType>(7), false,
       "gp2", 0, "", false, "false", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    // The answer is the same for each row, so the rows test the request and do not depend on which
    // combinations moto accepts.
    ASSERT_TRUE(Answer("RegisterImage", "<RegisterImageResponse><imageId>ami-0aaa</imageId></RegisterImageResponse>"));
    records::RegisterImageParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.ami_name = "registered";
    p.root_device_name = "/dev/sda1";
    p.virtualization_type = c.virtualization;
    p.ena_support = c.ena;
    records::BlockDeviceMapping m;
    m.device_name = "/dev/sda1";
    m.snapshot_id = "snap-0123";
    m.volume_type = c.volume_type;
    m.num_iops = 3000;
    m.throughput = c.throughput;
    p.block_device_mapping_vec = {m};
    auto id = std::make_shared<std::string>();
    p.result = id;
    auto r = Run(std::make_shared<RegisterImageOp>(std::move(p)));
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    EXPECT_EQ("ami-0aaa", *id);
    const std::string body = LastBody("RegisterImage");
    EXPECT_EQ(c.virtualization_sent, Field(body, "VirtualizationType"));
    EXPECT_EQ(c.kernel, Names(body, "KernelId"));
    EXPECT_EQ(c.kernel, Names(body, "RamdiskId"));
    // Names separates a parameter that was left out from one sent as "false", which the second and
    // first rows need to tell apart.
    EXPECT_EQ(!c.ena_sent.empty(), Names(body, "EnaSupport"));
    EXPECT_EQ(c.ena_sent, Field(body, "EnaSupport"));
    EXPECT_EQ(c.iops, Names(body, "BlockDeviceMapping.1.Ebs.Iops"));
    EXPECT_EQ(c.throughput_sent, Names(body, "BlockDeviceMapping.1.Ebs.Throughput"));
    EXPECT_EQ(c.volume_type, Field(body, "BlockDeviceMapping.1.Ebs.VolumeType"));
  }

  // An already-exists message that ends before 21 characters from "ami-".
  ASSERT_TRUE(server_->ClearRules());
  // From "ami-" on this text has 7 characters, fewer than the 21 of a full id. The op must take
  // what is there without reading past the end, which gives ami-0ab.
  ASSERT_TRUE(Fail("RegisterImage", 400, "InvalidAMIName.Duplicate", "in use by ami-0ab", 1));
  records::RegisterImageParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.ami_name = "registered";
  p.root_device_name = "/dev/sda1";
  records::BlockDeviceMapping m;
  m.device_name = "/dev/sda1";
  m.snapshot_id = "snap-0123";
  m.volume_type = "gp2";
  p.block_device_mapping_vec = {m};
  auto id = std::make_shared<std::string>();
  p.result = id;
  auto r = Run(std::make_shared<RegisterImageOp>(std::move(p)));
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // The duplicate refusal is turned into a success, so its message must not stay behind as the
  // detail.
  EXPECT_EQ("", r.second);
  EXPECT_EQ("ami-0ab", *id);
}

// The request names an image and a source instance but no type, key or group. Finding the source's
// values on the new instance shows that they were copied.
TEST_F(VmImportExportOpsTest, LaunchFromAnExportedImageCopiesTheSourceAndStops) {
  Aws("create-key-pair --key-name launch-key");
  const std::string group =
      Aws("create-security-group --group-name launch-sg --description sg")["GroupId"].asString();
  const std::string source =
      Aws(std::string("run-instances --image-id ") + kImage +
          " --instance-type m5.large --count 1 --key-name launch-key --security-group-ids " +
          group + " --block-device-mappings DeviceName=/dev/sda1,Ebs={VolumeSize=8}")["Instances"]
         [0]["InstanceId"]
             .asString();
  // Comes from an instance of its own and not from the source, so the image on the launched
  // instance must have been taken from the request.
  const auto image = MakeImage("exported");
  records::LaunchVMFromExportedImageParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.image_id = image.first;
  p.source_instance_id = source;
  p.vm_name = "restored";
  // Makes the op stop the instance after the launch; the state read from moto at the end has to be
  // stopped already when the op reports success.
  p.stop_after_launch = true;
  auto id = std::make_shared<std::string>();
  p.result = id;
  auto r = Run(std::make_shared<LaunchVMFromExportedImageOp>(std::move(p)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // An empty id would turn the lookup below into a different command, so the test ends here if
  // there is none.
  ASSERT_FALSE(id->empty());
  const Json::Value launched =
      Aws("describe-instances --instance-ids " + *id)["Reservations"][0]["Instances"][0];
  EXPECT_EQ("m5.large", launched["InstanceType"].asString());
  EXPECT_EQ("launch-key", launched["KeyName"].asString());
  EXPECT_EQ(group, launched["SecurityGroups"][0]["GroupId"].asString());
  EXPECT_EQ(image.first, launched["ImageId"].asString());
  EXPECT_EQ("stopped", launched["State"]["Name"].asString());
}

// Two ops look up the same instance and fail in the same two ways, by a refused call and by an
// empty answer. An empty answer has status 200, so the ops themselves have to turn it into
// kNonExistent.
TEST_F(VmImportExportOpsTest, SourceInstanceLookupFailuresEndBothOps) {
  // Each op names the instance; the image op shows the error type as a number,
  // the launch as its name.
  const std::string denied = Ec2Error("UnauthorizedOperation", "denied");
  const std::string none =
      "<DescribeInstancesResponse><reservationSet/></DescribeInstancesResponse>";
  // launch picks the op to run: LaunchVMFromExportedImageOp when true, CreateImageFromInstanceOp
  // when false. status and body make up the scripted DescribeInstances answer.
  struct Case {
    const char* name;
    bool launch;
    int status;
    std::string body;
    int32_t type;
    std::string detail;
  } cases[] = {
      {"image, call refused", false, 403, denied, ErrorProto::kPermissionDenied,
       StringPrintf("Failed to get EC2 instance: i-0abc. Error: %d msg: denied",
                    ErrorProto::kPermissionDenied)},
      {"image, no instance", false, 200, none, ErrorProto::kNonExistent,
       "EC2 instance: i-0abc is not found"},
      {"launch, call refused", true, 403, denied, ErrorProto::kPermissionDenied,
       "Failed to get EC2 instance: i-0abc. Error: " +
           base::Error::ToString(ErrorProto::kPermissionDenied) + " msg: denied"},
      {"launch, no instance", true, 200, none, ErrorProto::kNonExistent,
       "EC2 instance: i-0abc is not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    // No image has the wanted name, so the image op cannot adopt one and has to go on to the
    // instance lookup.
    ASSERT_TRUE(Answer("DescribeImages", "<DescribeImagesResponse><imagesSet/></DescribeImagesResponse>"));
    ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeInstances\"}", c.status, c.body, 1)));
    std::pair<int32_t, std::string> r;
    if (c.launch) {
      records::LaunchVMFromExportedImageParams p;
      p.base = Base();
      p.region_name = kRegion;
      p.image_id = "ami-0abc";
      p.source_instance_id = "i-0abc";
      p.vm_name = "restored";
      p.result = std::make_shared<std::string>();
      r = Run(std::make_shared<LaunchVMFromExportedImageOp>(std::move(p)));
    } else {
      records::CreateImageFromInstanceParams p;
      p.base = Base();
      p.region_name = kRegion;
      p.instance_id = "i-0abc";
      p.image_name = "lookup";
      p.result = std::make_shared<records::CreateImageFromInstanceResult>();
      r = Run(std::make_shared<CreateImageFromInstanceOp>(std::move(p)));
    }
    EXPECT_EQ(c.type, r.first);
    EXPECT_EQ(c.detail, r.second);
    // One lookup per run: neither a refusal nor an empty answer is tried again.
    EXPECT_EQ(1, Count("", "DescribeInstances"));
    // Neither op may go on to its changing call once the source instance is missing. The sum
    // covers both, as each row runs just one of them.
    EXPECT_EQ(0, Count("", "CreateImage") + Count("", "RunInstances"));
  }
}

// The two cancellations' outcomes and texts: EC2's refusal with its message,
// a throttled call sent again, and for an import task one that EC2 no
// longer knows taken as cancelled.
TEST_F(VmImportExportOpsTest, CancellationsReportEc2sAnswer) {
  // Takes the reason as an argument because the request differs with it: an empty one is left out
  // and "stop" is sent.
  const auto cancel_import = [&](const std::string& reason) {
    records::CancelImportImageTaskParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.import_image_task_id = "import-ami-1";
    p.cancel_reason = reason;
    return Run(std::make_shared<CancelImportImageTaskOp>(std::move(p)));
  };
  const auto cancel_export = [&] {
    records::CancelExportTaskParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.export_task_id = "export-i-1";
    return Run(std::make_shared<CancelExportTaskOp>(std::move(p)));
  };
  const std::string accepted = "<CancelImportTaskResponse><importTaskId>import-ami-1</importTaskId>"
                               "</CancelImportTaskResponse>";

  // Not known to EC2: cancelled, nothing logged as an error.
  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(Fail("CancelImportTask", 400, "InvalidSnapshot.NotFound", "no such task", 1));
  auto r = cancel_import("");
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // The detail has to be empty as well, so EC2's "no such task" is not passed on with the success.
  EXPECT_EQ("", r.second);
  EXPECT_EQ(0, logs_.Count("Error cancelling import image task"));
  EXPECT_FALSE(Names(LastBody("CancelImportTask"), "CancelReason"));

  // Refused: EC2's message in the detail, not sent again.
  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(Fail("CancelImportTask", 403, "UnauthorizedOperation", "not yours", 1));
  r = cancel_import("stop");
  EXPECT_EQ(ErrorProto::kPermissionDenied, r.first);
  // The number in the text is the op's own error type, not the HTTP status 403 of the answer.
  EXPECT_EQ(StringPrintf("Error cancelling import image task. Error: %d msg: not yours",
                         ErrorProto::kPermissionDenied),
            r.second);
  EXPECT_EQ(1, Count("", "CancelImportTask"));
  EXPECT_EQ("stop", Field(LastBody("CancelImportTask"), "CancelReason"));

  // Throttled once: sent again, and the retry's success clears the error.
  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(Fail("CancelImportTask", 503, "RequestLimitExceeded", "slow down", 1));
  // Queued behind the throttle, so the first request gets the 503 and the repeated one is
  // accepted.
  ASSERT_TRUE(Answer("CancelImportTask", accepted));
  progress_.clear();
  r = cancel_import("");
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // The throttled attempt had failed; nothing of its message may remain after the retry succeeds.
  EXPECT_EQ("", r.second);
  EXPECT_EQ(2, Count("", "CancelImportTask"));
  const auto progress = Progress();
  EXPECT_NE(progress.end(), std::find(progress.begin(), progress.end(), "Retrying CancelImportTask"));

  // An export task EC2 refuses to cancel: no error is taken as success.
  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(Fail("CancelExportTask", 400, "InvalidExportTaskID.NotFound", "no such export", 1));
  r = cancel_export();
  EXPECT_NE(ErrorProto::kNoError, r.first);
  // The exact type is left open, but the number in the text must be the one the op returned.
  EXPECT_EQ(StringPrintf("Error cancelling export task. Error: %d msg: no such export", r.first),
            r.second);
  EXPECT_EQ(0, logs_.Count("has been cancelled successfully"));
}

// The export's checks and its bucket grant come before any export task.
TEST_F(VmImportExportOpsTest, ExportStopsBeforeTheTaskWhenTheRequestOrGrantFails) {
  // A real bucket, so the grant can succeed where the request itself is in order. The instance
  // i-0abc is not created, since the export call is scripted where it is expected.
  S3("create-bucket --bucket exports2");
  FLAGS_aws_connector_export_acl_grantees = std::string(64, 'e');
  const auto export_op = [&](const std::string& region, const std::string& bucket,
                             const std::string& prefix, const std::string& description) {
    records::ExportInstanceParams p;
    p.base = Base();
    p.region_name = region;
    p.instance_id = "i-0abc";
    p.description = description;
    p.s3_bucket = bucket;
    p.s3_prefix = prefix;
    p.disk_format = records::DiskFormat::kVhd;
    p.result = std::make_shared<std::string>();
    return Run(std::make_shared<ExportInstanceOp>(std::move(p)));
  };
  // The rows stop at different points. Without a prefix the request is refused with no detail.
  // Without a region it passes that check and fails in the bucket grant, whose failure is reported
  // by naming the bucket.
  struct Case {
    std::string name, region, bucket, prefix;
    ErrorProto::Type type;
    std::string detail;
  } cases[] = {
      {"no prefix", kRegion, "exports2", "", ErrorProto::kInvalidRequest, ""},
      {"no region", "", "exports2", "vms/", ErrorProto::kInvalidRequest,
       "Failed to update permissions of the bucket: exports2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    auto r = export_op(c.region, c.bucket, c.prefix, "");
    EXPECT_EQ(c.type, r.first);
    EXPECT_EQ(c.detail, r.second);
    // A task started before these checks would keep writing to a bucket the caller was told had
    // failed.
    EXPECT_EQ(0, Count("", "CreateInstanceExportTask"));
  }
  // A bucket the grant cannot reach: its own detail is not passed on.
  ASSERT_TRUE(server_->ClearRules());
  auto r = export_op(kRegion, "no-such-bucket", "vms/", "");
  EXPECT_NE(ErrorProto::kNoError, r.first);
  // The op puts its own sentence in place of the grant's error text, the same sentence as in the
  // no-region row, while the error type stays unpinned here.
  EXPECT_EQ("Failed to update permissions of the bucket: no-such-bucket", r.second);
  EXPECT_EQ(0, Count("", "CreateInstanceExportTask"));

  // A description is sent only when there is one.
  for (const std::string description : {"", "nightly"}) {
    SCOPED_TRACE(description);
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(Answer("CreateInstanceExportTask",
                       "<CreateInstanceExportTaskResponse><exportTask><exportTaskId>export-i-9"
                       "</exportTaskId></exportTask></CreateInstanceExportTaskResponse>"));
    r = export_op(kRegion, "exports2", "vms/", description);
    EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
    const std::string body = LastBody("CreateInstanceExportTask");
    // An absent and an empty description look alike to Field, so Names is what shows that the
    // empty one was left out.
    EXPECT_EQ(!description.empty(), Names(body, "Description"));
    EXPECT_EQ(description, Field(body, "Description"));
    EXPECT_EQ("VHD", Field(body, "ExportToS3.DiskImageFormat"));
  }
}

// A throttled export task is asked for again; the bucket grant is not.
TEST_F(VmImportExportOpsTest, ExportRetriesTheTaskAloneAfterAThrottle) {
  S3("create-bucket --bucket exports3");
  FLAGS_aws_connector_export_acl_grantees = std::string(64, 'e');
  ASSERT_TRUE(server_->ClearRules());
  // One throttle, then an accepted request, so the op needs exactly one retry to succeed.
  ASSERT_TRUE(Fail("CreateInstanceExportTask", 503, "RequestLimitExceeded", "slow down", 1));
  ASSERT_TRUE(Answer("CreateInstanceExportTask",
                     "<CreateInstanceExportTaskResponse><exportTask><exportTaskId>export-i-7"
                     "</exportTaskId></exportTask></CreateInstanceExportTaskResponse>"));
  records::ExportInstanceParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.instance_id = "i-0abc";
  p.s3_bucket = "exports3";
  p.s3_prefix = "vms/";
  p.disk_format = records::DiskFormat::kVmdk;
  auto id = std::make_shared<std::string>();
  p.result = id;
  progress_.clear();
  auto r = Run(std::make_shared<ExportInstanceOp>(std::move(p)));
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ("", r.second);
  EXPECT_EQ("export-i-7", *id);
  EXPECT_EQ(2, Count("", "CreateInstanceExportTask"));
  // The ACL is read once per grant, so one read for two export requests shows that the retry went
  // back to the task call and not to the start of the op.
  EXPECT_EQ(1, CountQuery("GET", "/exports3", "acl"));
  const auto progress = Progress();
  // The issuing line is written on both attempts and the retry line just between them, hence two
  // and one.
  EXPECT_EQ(2, std::count(progress.begin(), progress.end(),
                          std::string("Issuing create export task for instance: i-0abc")));
  EXPECT_EQ(1, std::count(progress.begin(), progress.end(), std::string("Retrying ExportInstance")));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
