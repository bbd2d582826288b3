// EBS volume creation, attachment, detachment, deletion and description
// against the local AWS; states moto does not show come from the shim.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/ops/attach_ebs_volume_op.h"
#include "pellix/cloud/connectors/aws/ops/create_ebs_volume_op.h"
#include "pellix/cloud/connectors/aws/ops/delete_ebs_volume_op.h"
#include "pellix/cloud/connectors/aws/ops/describe_volumes_op.h"
#include "pellix/cloud/connectors/aws/ops/detach_ebs_volume_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/storage_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

// Runs the volume operations one at a time against a local AWS server and checks four things: the
// returned error type and detail, the requests sent, the progress lines, and what the server holds
// afterwards. Scripted rules answer chosen requests a limited number of times; once a rule is used
// up, the server's own answer comes through, which is how a state change in the middle of a poll
// is staged. Request counts start over at ClearRules, so tests with several steps or rows call it
// before each one they count. Volumes made by MakeVolume or the Aws helper do not enter those
// counts.
class EbsVolumeOpsTest : public StorageOpTest {
 protected:
  void SetUp() override {
    StorageOpTest::SetUp();
    // One millisecond in place of ten seconds between status checks; the tests that poll several
    // times would otherwise take up to a minute each.
    FLAGS_ebs_volume_status_check_retry_delay_msecs = 1;
  }
  void TearDown() override {
    // Flags are global to the process, so a value left behind would change the tests that run
    // later in the same binary.
    FLAGS_ebs_volume_status_check_retry_delay_msecs = 10000;
    // Restored here and not in the test that sets it to 0, because TearDown also runs after a
    // failed ASSERT has left the test body early.
    FLAGS_aws_connector_create_ebs_volume_wait_limit_secs = 6 * 3600;
    StorageOpTest::TearDown();
  }

  // The result object is allocated here and shared. A test that reads it copies p.result first,
  // since Create moves the parameters into the operation.
  records::CreateEBSVolumeParams CreateParams(const std::string& tag, int size = 4) {
    records::CreateEBSVolumeParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.availability_zone = kZone;
    p.volume_size_gib = size;
    p.tag_uuid = tag;
    p.result = std::make_shared<records::CreateEBSVolumeResult>();
    return p;
  }
  // Returns the error type and its detail text; the volume itself is reported through the shared
  // result in the parameters.
  std::pair<int32_t, std::string> Create(records::CreateEBSVolumeParams p) {
    return Run(std::make_shared<CreateEBSVolumeOp>(std::move(p)));
  }
  std::pair<int32_t, std::string> Detach(const std::string& id, bool force) {
    records::DetachEBSVolumeParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.volume_id = id;
    p.force_detach = force;
    return Run(std::make_shared<DetachEBSVolumeOp>(std::move(p)));
  }
};

// Two scripted "creating" answers are followed by the server's own, which shows the volume as
// available. With the lookup by tag that makes 1 + 3 = 4 DescribeVolumes calls. The rule matches
// only bodies that carry a volume id, so the lookup passes it untouched.
TEST_F(EbsVolumeOpsTest, CreateWaitsThroughCreatingStates) {
  auto p = CreateParams("tag-create", 6);
  auto result = p.result;
  // The new volume's id is not known in advance: answer the first two polls
  // of any id after the lookup by tag.
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeVolumes\", \"body\": \"VolumeId.1=\"}",
                                     200, Volumes(VolumeItem("vol-x", 6, "creating")), 2)));
  auto r = Create(std::move(p));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(6, result->volume_size_gib);
  EXPECT_EQ(1, Count("", "CreateVolume"));
  EXPECT_EQ(4, Count("", "DescribeVolumes"));  // the lookup and three polls
  // The scripted answers name vol-x, so comparing with the server's listing proves that the result
  // carries the id CreateVolume returned and not one picked up while polling.
  Json::Value listed = TaggedVolumes("tag-create");
  ASSERT_EQ(1u, listed.size());
  EXPECT_EQ(result->volume_id, listed[0]["VolumeId"].asString());
}

// A volume that already carries the tag is taken as it is: the request asks for 3 GiB, the
// existing volume has 10, and the result reports 10. As it is already available, the lookup is the
// only DescribeVolumes call.
TEST_F(EbsVolumeOpsTest, CreateAdoptsAnAvailableVolumeWithTheTag) {
  const std::string id = MakeVolume(10, "tag-adopt");
  auto p = CreateParams("tag-adopt", 3);
  auto result = p.result;
  auto r = Create(std::move(p));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(id, result->volume_id);
  EXPECT_EQ(10, result->volume_size_gib);
  // The volume set up by MakeVolume is not counted, so zero means that the operation itself
  // created nothing.
  EXPECT_EQ(0, Count("", "CreateVolume"));
  EXPECT_EQ(1, Count("", "DescribeVolumes"));
}

// A tagged volume that is attached cannot be adopted. The operation removes it, detaching with
// force, and still ends with an error that names the state it found, so the caller gets no volume
// from this run.
TEST_F(EbsVolumeOpsTest, AnInUseVolumeIsRefusedAndDeletedWithAForcedDetach) {
  const std::string instance = Launch();
  const std::string id = MakeVolume(2, "tag-in-use");
  Aws("attach-volume --volume-id " + id + " --instance-id " + instance + " --device /dev/sdf");
  auto p = CreateParams("tag-in-use");
  auto result = p.result;
  auto r = Create(std::move(p));
  EXPECT_EQ(ErrorProto::kInvalidState, r.first);
  EXPECT_EQ("Error while creating EBS Volume:" + id + " as volume is in state: in-use", r.second);
  // The id appears in the error text only; a filled result would point the caller at a volume that
  // has just been deleted.
  EXPECT_TRUE(result->volume_id.empty());
  ASSERT_EQ(1, Count("", "DetachVolume"));
  EXPECT_TRUE(Has(LastBody("DetachVolume"), "Force=true"));
  EXPECT_EQ(1, Count("", "DeleteVolume"));
  EXPECT_EQ(0u, TaggedVolumes("tag-in-use").size());
  const auto progress = Progress();
  EXPECT_NE(progress.end(), std::find(progress.begin(), progress.end(), "Volume: " + id + " deleted"));
}

// The server carries out CreateVolume but its answer is dropped. The retry starts again from the
// lookup by tag, finds the volume that was made and adopts it, so one CreateVolume call and one
// volume remain. Repeating the create call alone would risk a second volume.
TEST_F(EbsVolumeOpsTest, ALostCreateAnswerIsRetriedThroughTheLookup) {
  ASSERT_TRUE(server_->AddRules(
      "[{\"match\": {\"action\": \"CreateVolume\"}, \"times\": 1, \"drop_answer\": true}]"));
  auto p = CreateParams("tag-lost", 5);
  auto result = p.result;
  auto r = Create(std::move(p));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(1, Count("", "CreateVolume"));
  EXPECT_EQ(2, Count("", "DescribeVolumes"));  // the lookup, then the retry's lookup
  EXPECT_EQ(std::vector<std::string>{"Retrying MaybeCreateEBSVolume"}, Progress());
  Json::Value listed = TaggedVolumes("tag-lost");
  ASSERT_EQ(1u, listed.size());
  EXPECT_EQ(listed[0]["VolumeId"].asString(), result->volume_id);
  EXPECT_EQ(5, result->volume_size_gib);
}

// Checks which tags reach CreateVolume. The unique tag is sent first, then the caller's tags after
// filtering, with EC2's limits of 50 tags and 128 characters a key.
TEST_F(EbsVolumeOpsTest, TagFilterOfTheCreateCall) {
  struct Case {
    std::string name;
    std::vector<records::Tag> tags;
    int sent;                   // tags in the request, the unique tag included
    std::string absent_key;     // a key the request must not carry
    std::string expected_key;   // the second tag's key
  };
  std::vector<records::Tag> sixty;
  // Keys k0 to k59. The unique tag takes one of the 50 places, so k0 to k48 are sent and k49 is
  // the first one left out.
  for (int i = 0; i < 60; ++i) sixty.push_back({"k" + std::to_string(i), "v"});
  const std::string long_key(200, 'a');
  // In the second row the key with the reserved "aws:" prefix goes, and so does the caller's own
  // UniqueTag, which would clash with the one already added; "team" is left, giving 2. In the
  // third row the key of 200 characters is cut to its first 128 and not dropped.
  const Case cases[] = {
      {"sixty", sixty, 50, "k49", "k0"},
      {"reserved and duplicate",
       {{"aws:cloudformation", "x"}, {"UniqueTag", "other"}, {"team", "t"}}, 2,
       "aws:cloudformation", "team"},
      {"long key", {{long_key, "v"}}, 2, long_key, std::string(128, 'a')},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    auto p = CreateParams("tag-filter-" + std::to_string(n++));
    p.skip_existing_volume_check = true;
    p.tags = c.tags;
    auto r = Create(std::move(p));
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    const std::string body = LastBody("CreateVolume");
    EXPECT_EQ(c.sent, Fields(body, "TagSpecification.1.Tag.", ".Key"));
    EXPECT_EQ("UniqueTag", Field(body, "TagSpecification.1.Tag.1.Key"));
    EXPECT_EQ(c.expected_key, Field(body, "TagSpecification.1.Tag.2.Key"));
    // Tag positions in the request body count from 1, so the loop covers every tag sent.
    for (int i = 1; i <= c.sent; ++i) {
      EXPECT_NE(c.absent_key, Field(body, "TagSpecification.1.Tag." + std::to_string(i) + ".Key"));
    }
  }
}

// The iops value is passed on for gp3 but left out for st1, although both rows set 3000. Type
// names are case-sensitive: "GP3" is refused before any CreateVolume call goes out.
TEST_F(EbsVolumeOpsTest, VolumeTypeAndIops) {
  struct Case {
    std::string type;
    int32_t error;
    bool iops_sent;
  } cases[] = {
      {"gp3", ErrorProto::kNoError, true},
      {"st1", ErrorProto::kNoError, false},
      {"GP3", ErrorProto::kCloudResourceUnsupported, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(server_->ClearRules());
    // 200 GiB suits both accepted types; st1 volumes start at 125 GiB, so the default of 4 would
    // not do.
    auto p = CreateParams("tag-type-" + std::to_string(n++), 200);
    p.skip_existing_volume_check = true;
    p.volume_type = c.type;
    p.iops = 3000;
    auto r = Create(std::move(p));
    EXPECT_EQ(c.error, r.first) << r.second;
    // A refused type leaves no request body to inspect, so the row ends here. The text names GP3
    // outright because it is the only row that expects an error.
    if (c.error != ErrorProto::kNoError) {
      EXPECT_EQ("EBS volume of type GP3 is not supported.", r.second);
      EXPECT_EQ(0, Count("", "CreateVolume"));
      continue;
    }
    const std::string body = LastBody("CreateVolume");
    EXPECT_TRUE(Has(body, "VolumeType=" + c.type));
    EXPECT_EQ(c.iops_sent, Has(body, "Iops=3000"));
  }
}

TEST_F(EbsVolumeOpsTest, CreateWaitEndsAfterItsTimeLimitKeepingTheVolume) {
  // With a limit of zero the wait gives up while the volume still reads "creating"; the rule's
  // 1000 answers keep it from ever becoming available.
  FLAGS_aws_connector_create_ebs_volume_wait_limit_secs = 0;
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeVolumes\", \"body\": \"VolumeId.1=\"}",
                                     200, Volumes(VolumeItem("vol-x", 4, "creating")), 1000)));
  auto r = Create(CreateParams("tag-slow"));
  EXPECT_EQ(ErrorProto::kTimeout, r.first) << r.second;
  // A timeout does not undo the creation: the volume stays under its tag, where a later create
  // with the same tag can find it.
  EXPECT_EQ(1u, TaggedVolumes("tag-slow").size());
  EXPECT_EQ(0, Count("", "DeleteVolume"));
}

// The poll after the creation gets an empty volume list. The operation must check the number of
// volumes before reading the first one, and ends with kInvalidState without deleting anything.
TEST_F(EbsVolumeOpsTest, AnAnswerWithoutTheOneVolumeIsAnErrorNotACrash) {
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeVolumes\", \"body\": \"VolumeId.1=\"}",
                                     200, Volumes(""), 1)));
  auto r = Create(CreateParams("tag-vanished"));
  EXPECT_EQ(ErrorProto::kInvalidState, r.first);
  // rfind with position 0 can match only at the very start, so this is a prefix test; the rest of
  // the id is not known in advance.
  EXPECT_EQ(0u, r.second.rfind("Expected one volume vol-", 0)) << r.second;
  EXPECT_EQ(0, Count("", "DeleteVolume"));
}

// Three calls on one volume: a first attachment, the same one again, and one to another instance.
// Only the first may send AttachVolume.
TEST_F(EbsVolumeOpsTest, AttachAcceptsTheSameAttachmentAndRefusesAnother) {
  const std::string instance = Launch();
  const std::string other = Launch();
  const std::string id = MakeVolume(2);
  auto attach = [&](const std::string& to, bool delete_on_termination) {
    records::AttachEBSVolumeParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.volume_id = id;
    p.instance_id = to;
    p.device_name = "/dev/sdf";
    p.delete_on_termination = delete_on_termination;
    return Run(std::make_shared<AttachEBSVolumeOp>(std::move(p)));
  };
  auto r = attach(instance, true);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(1, Count("", "AttachVolume"));
  // The delete-on-termination mark travels in a request of its own, separate from AttachVolume.
  EXPECT_EQ(1, Count("", "ModifyInstanceAttribute"));
  Json::Value v = Aws("describe-volumes --volume-ids " + id)["Volumes"][0]["Attachments"][0];
  EXPECT_EQ(instance, v["InstanceId"].asString());
  // Stays false when the device is not listed at all, so a missing mapping fails the test as well
  // as an unset mark.
  bool marked = false;
  const Json::Value described = Aws("describe-instances --instance-ids " + instance);
  for (const Json::Value& m : described["Reservations"][0]["Instances"][0]["BlockDeviceMappings"]) {
    if (m["DeviceName"].asString() == "/dev/sdf") marked = m["Ebs"]["DeleteOnTermination"].asBool();
  }
  EXPECT_TRUE(marked);

  ASSERT_TRUE(server_->ClearRules());
  // Same instance and device as before, so it succeeds without a call, even though the
  // delete-on-termination choice differs this time.
  r = attach(instance, false);
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(0, Count("", "AttachVolume"));

  // Another instance is refused from what the volume's description already shows. No ClearRules
  // comes in between, so the zero below covers this call and the previous one.
  r = attach(other, false);
  EXPECT_EQ(ErrorProto::kInvalidRequest, r.first);
  EXPECT_EQ("Error attaching EBS volume. Error: 13 msg: Volume already attached to instance: " +
                instance + " with device name: /dev/sdf.",
            r.second);
  EXPECT_EQ(0, Count("", "AttachVolume"));
}

// A refused attach call is never retried; a busy attachment ends the wait;
// a retryable failure of the wait is reported as progress, not logged.
TEST_F(EbsVolumeOpsTest, AttachRefusalsAndTheWait) {
  const std::string instance = Launch();
  auto attach = [&](const std::string& id) {
    records::AttachEBSVolumeParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.volume_id = id;
    p.instance_id = instance;
    p.device_name = "/dev/sdf";
    return Run(std::make_shared<AttachEBSVolumeOp>(std::move(p)));
  };
  const std::string refused = MakeVolume(1);
  // The rule answers only once, so a second AttachVolume would reach the server and succeed.
  // Ending with an error therefore shows that there was no retry, even for a throttling error.
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"AttachVolume\"}", 503,
                                     Ec2Error("RequestLimitExceeded", "slow down"), 1)));
  auto r = attach(refused);
  EXPECT_EQ(ErrorProto::kVolumeAttachmentFailed, r.first);
  EXPECT_EQ("Error in attaching EBS volume. Error: 40 msg: slow down", r.second);
  EXPECT_EQ(1, Count("", "AttachVolume"));

  ASSERT_TRUE(server_->ClearRules());
  const std::string busy = MakeVolume(1);
  // The scripts are used in order: the first check sees an available volume and lets the attach go
  // ahead, the next one finds the attachment busy.
  ASSERT_TRUE(ScriptVolume(busy, Volumes(VolumeItem(busy, 1, "available")), 1));
  ASSERT_TRUE(ScriptVolume(busy, Volumes(VolumeItem(busy, 1, "in-use", "busy", instance)), 1));
  r = attach(busy);
  EXPECT_EQ(ErrorProto::kCloudInternalError, r.first);
  EXPECT_EQ("Volume: " + busy + "stuck in busy state, unable to attach the volume.", r.second);

  ASSERT_TRUE(server_->ClearRules());
  // Progress lines pile up across the runs in a test; without this the count of one below would
  // include earlier steps.
  progress_.clear();
  const std::string slow = MakeVolume(1);
  ASSERT_TRUE(ScriptVolume(slow, Volumes(VolumeItem(slow, 1, "available")), 1));
  // The second check fails once with a throttling error; the third reaches the server, which shows
  // the volume attached. That single failure accounts for the one progress line.
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeVolumes\", \"body\": \"VolumeId.1=" + slow + "\"}",
                                     503, Ec2Error("RequestLimitExceeded", "busy"), 1)));
  logs_.Clear();
  r = attach(slow);
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  ASSERT_EQ(1u, Progress().size());
  EXPECT_EQ(0u, Progress()[0].rfind(" Error attaching EBS volume. Error: ", 0)) << Progress()[0];
  EXPECT_TRUE(Progress()[0].ends_with(" msg: busy. Retrying...")) << Progress()[0];
  EXPECT_EQ(0, logs_.Count("Error attaching EBS volume."));
}

// Each row fixes what the status checks and DetachVolume answer, then counts both kinds of call to
// show which states lead to another detach, which only to another check, and which end the
// operation.
TEST_F(EbsVolumeOpsTest, DetachRows) {
  const std::string instance = Launch();
  struct Case {
    std::string name;
    bool force;
    bool attach;               // attach the volume in moto first
    std::string state;         // scripted attachment state of every check; empty: moto's
    std::string detach_error;  // scripted DetachVolume error code
    int32_t type;
    std::string detail_prefix;
    int detach_calls;
    int checks;
  };
  // "Stays detaching" asks once and then only checks, 1 and 6, while "stays attached" asks again
  // before each check, 6 and 6. A busy attachment fails on the first check without force, but with
  // force it is given 5 checks. "Attaching" is unexpected and ends at once.
  const Case cases[] = {
      {"attached volume", false, true, "", "", ErrorProto::kNoError, "", 1, 1},
      {"not attached: incorrect state, then no attachment", false, false, "", "IncorrectState",
       ErrorProto::kNoError, "", 1, 1},
      {"stays detaching", false, false, "detaching", "", ErrorProto::kInvalidState,
       "Failed to detach EBS volume: ", 1, 6},
      {"stays attached", false, false, "attached", "", ErrorProto::kInvalidState,
       "Failed to detach EBS volume: ", 6, 6},
      {"busy", false, false, "busy", "", ErrorProto::kCloudInternalError, "Volume: ", 1, 1},
      {"busy, forced", true, false, "busy", "", ErrorProto::kCloudInternalError, "Volume: ", 1, 5},
      {"attaching", false, false, "attaching", "", ErrorProto::kInvalidState,
       "Unexpected state seen while detaching the volume ", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    progress_.clear();
    // Each row gets a volume of its own, so no attachment or script from an earlier row reaches
    // it.
    const std::string id = MakeVolume(1);
    if (c.attach) {
      Aws("attach-volume --volume-id " + id + " --instance-id " + instance + " --device /dev/sdg");
    }
    if (!c.state.empty()) {
      ASSERT_TRUE(ScriptVolume(id, Volumes(VolumeItem(id, 1, "in-use", c.state)), 1000));
    }
    // IncorrectState does not end the detach by itself: the check that follows finds no
    // attachment, and the operation succeeds.
    if (!c.detach_error.empty()) {
      ASSERT_TRUE(Fail("DetachVolume", 400, c.detach_error, "not attached", 1));
    } else if (!c.attach) {
      // moto refuses to detach what is not attached; the scripted rows stand for AWS.
      ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DetachVolume\"}", 200,
                                         "<DetachVolumeResponse/>", 1000)));
    }
    auto r = Detach(id, c.force);
    EXPECT_EQ(c.type, r.first) << r.second;
    // Compares only as many characters as the row gives, because the ids differ from run to run;
    // an empty prefix matches any detail.
    EXPECT_EQ(c.detail_prefix, r.second.substr(0, c.detail_prefix.size())) << r.second;
    EXPECT_EQ(c.detach_calls, Count("", "DetachVolume"));
    EXPECT_EQ(c.checks, Count("", "DescribeVolumes"));
    EXPECT_EQ(c.force ? "true" : "false", Field(LastBody("DetachVolume"), "Force"));
    if (c.state == "detaching") {
      EXPECT_EQ((std::vector<std::string>{
                    "In detaching state. Retrying: 0", "In detaching state. Retrying: 1",
                    "In detaching state. Retrying: 2", "In detaching state. Retrying: 3",
                    "In detaching state. Retrying: 4", "In detaching state. Retrying: 5"}),
                Progress());
    }
  }
}

// The volume is found to be missing before the deletion is sent, so the goal is already met: no
// error and no DeleteVolume call.
TEST_F(EbsVolumeOpsTest, DeletingAMissingVolumeCountsAsDone) {
  records::DeleteEBSVolumeParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.volume_id = "vol-0123456789abcdef0";
  auto r = Run(std::make_shared<DeleteEBSVolumeOp>(std::move(p)));
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(0, Count("", "DeleteVolume"));
}

// The deletion reads only the detach's type: a detach that runs out of
// attempts ends it with its own text and no DeleteVolume; a DeleteVolume
// that finds nothing ends it with kNonExistent, after the detached report.
TEST_F(EbsVolumeOpsTest, DeletionEndsOnTheDetachOrTheDeleteFailure) {
  // No force setting is passed in, yet the detach sent on behalf of a deletion carries Force=true,
  // as checked below.
  auto remove = [this](const std::string& id) {
    records::DeleteEBSVolumeParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.volume_id = id;
    return Run(std::make_shared<DeleteEBSVolumeOp>(std::move(p)));
  };
  const std::string stuck = MakeVolume(1);
  ASSERT_TRUE(ScriptVolume(stuck, Volumes(VolumeItem(stuck, 1, "in-use", "detaching")), 1000));
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DetachVolume\"}", 200, "<DetachVolumeResponse/>", 1000)));
  progress_.clear();
  auto r = remove(stuck);
  EXPECT_EQ(ErrorProto::kInvalidState, r.first);
  EXPECT_EQ("Failed to detach EBS volume: " + stuck, r.second);
  EXPECT_EQ(0, Count("", "DeleteVolume"));
  EXPECT_TRUE(Has(LastBody("DetachVolume"), "Force=true"));

  ASSERT_TRUE(server_->ClearRules());
  const std::string gone = MakeVolume(1);
  // The detach counts as done despite this error, so the operation moves on to DeleteVolume. Being
  // told there that the volume does not exist is an error, unlike the volume already missing at
  // the start in the test above.
  ASSERT_TRUE(Fail("DetachVolume", 400, "IncorrectState", "not attached", 1));
  ASSERT_TRUE(Fail("DeleteVolume", 400, "InvalidVolume.NotFound", "no such volume", 1));
  progress_.clear();
  r = remove(gone);
  EXPECT_EQ(ErrorProto::kNonExistent, r.first) << r.second;
  const auto progress = Progress();
  EXPECT_NE(progress.end(), std::find(progress.begin(), progress.end(), "Volume: " + gone + " detached"));
  // The "deleted" line must not appear when DeleteVolume failed, whereas "detached" was reported
  // before that call.
  EXPECT_EQ(progress.end(), std::find(progress.begin(), progress.end(), "Volume: " + gone + " deleted"));
}

TEST_F(EbsVolumeOpsTest, DescribeSendsBatchesAndKeepsTheFirstRecordOfAnId) {
  std::vector<std::string> v;
  for (int i = 0; i < 4; ++i) v.push_back(MakeVolume(1, "tag-batches"));
  FLAGS_pellix_aws_describe_volumes_batch_size = 2;
  // The second batch fails once, then answers v[0] a second time, larger.
  ASSERT_TRUE(server_->AddRules(
      Rule("{\"action\": \"DescribeVolumes\", \"body\": \"VolumeId.1=" + v[2] + "\"}", 503,
           Ec2Error("RequestLimitExceeded", "busy"), 1)));
  ASSERT_TRUE(ScriptVolume(
      v[2], Volumes(VolumeItem(v[2], 1, "available") + VolumeItem(v[0], 99, "available")), 1));
  records::DescribeEBSVolumesParams p;
  p.base = Base();
  p.region_name = kRegion;
  // Five ids in batches of two give v0 and v1, then v2 and v0, then v3. The repeated v0 is sent
  // again and not filtered out beforehand.
  p.volume_ids = {v[0], v[1], v[2], v[0], v[3]};
  p.volume_tag = "tag-batches";
  p.result = std::make_shared<records::DescribeEBSVolumesResult>();
  auto result = p.result;
  auto r = Run(std::make_shared<DescribeVolumesOp>(std::move(p)));
  // Put back before the checks below, since a failing ASSERT would leave the test at once.
  FLAGS_pellix_aws_describe_volumes_batch_size = 100;
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  const std::vector<std::string> bodies = Bodies("DescribeVolumes");
  ASSERT_EQ(4u, bodies.size());  // 2 ids, 2 ids (twice: the retry), 1 id
  // The retry repeats only the failed batch, with an identical body; the first batch is not sent
  // again.
  EXPECT_EQ(bodies[1], bodies[2]);
  const int per_batch[] = {2, 2, 2, 1};
  for (size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(per_batch[i], Fields(bodies[i], "VolumeId.", "")) << bodies[i];
    EXPECT_TRUE(Names(bodies[i], "Filter.1.Name")) << bodies[i];
    EXPECT_TRUE(Has(bodies[i], "Filter.1.Value.1=tag-batches")) << bodies[i];
  }
  ASSERT_EQ(4u, result->volume_map.size());
  // The first batch reported v0 with 1 GiB and the second with 99. The map keeps the earlier
  // record, so the size is 2^30 bytes.
  EXPECT_EQ(int64_t{1} << 30, result->volume_map[v[0]].volume_size_bytes);
  EXPECT_EQ(std::vector<std::string>{"Retrying..."}, Progress());
}

// With neither ids nor a tag, one request without conditions is sent. Looking up a and b, and not
// the size of the map, keeps the test independent of other volumes in the region.
TEST_F(EbsVolumeOpsTest, DescribeWithoutIdsOrTagListsTheRegion) {
  const std::string a = MakeVolume(1);
  const std::string b = MakeVolume(2);
  records::DescribeEBSVolumesParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.result = std::make_shared<records::DescribeEBSVolumesResult>();
  auto result = p.result;
  auto r = Run(std::make_shared<DescribeVolumesOp>(std::move(p)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  ASSERT_EQ(1, Count("", "DescribeVolumes"));
  const std::string body = LastBody("DescribeVolumes");
  EXPECT_FALSE(Names(body, "VolumeId.1")) << body;
  EXPECT_FALSE(Names(body, "Filter.1.Name")) << body;
  EXPECT_EQ(1u, result->volume_map.count(a));
  EXPECT_EQ(int64_t{2} << 30, result->volume_map[b].volume_size_bytes);
}

// A volume is marked only if a single product code entry has both the type "marketplace" and a
// code that is not empty.
TEST_F(EbsVolumeOpsTest, DescribeMarksMarketplaceVolumes) {
  const std::string market = MakeVolume(1, "tag-market");
  const std::string devpay = MakeVolume(1, "tag-market");
  auto codes = [](const std::string& id, const std::string& items) {
    return "<DescribeVolumeAttributeResponse><requestId>r</requestId><volumeId>" + id +
           "</volumeId><productCodes>" + items +
           "</productCodes></DescribeVolumeAttributeResponse>";
  };
  auto attribute_rule = [&](const std::string& id, const std::string& items) {
    return Rule("{\"action\": \"DescribeVolumeAttribute\", \"body\": \"VolumeId=" + id + "\"}", 200,
                codes(id, items), 1);
  };
  ASSERT_TRUE(server_->AddRules(attribute_rule(
      market, "<item><productCode>pc-1</productCode><type>marketplace</type></item>")));
  // Neither entry is enough: the first has a code but the wrong type, the second the right type
  // but an empty code. Combining the two would wrongly mark the volume.
  ASSERT_TRUE(server_->AddRules(
      attribute_rule(devpay,
                     "<item><productCode>pc-2</productCode><type>devpay</type></item>"
                     "<item><productCode></productCode><type>marketplace</type></item>")));
  records::DescribeEBSVolumesParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.volume_tag = "tag-market";
  p.should_populate_marketplace_info = true;
  p.result = std::make_shared<records::DescribeEBSVolumesResult>();
  auto result = p.result;
  auto r = Run(std::make_shared<DescribeVolumesOp>(std::move(p)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(2, Count("", "DescribeVolumeAttribute"));
  EXPECT_TRUE(result->volume_map[market].is_marketplace);
  EXPECT_FALSE(result->volume_map[devpay].is_marketplace);
  const auto progress = Progress();
  // One line for each of the two volumes and a closing one.
  EXPECT_EQ(3u, progress.size());
  EXPECT_NE(progress.end(), std::find(progress.begin(), progress.end(),
                                      "Fetching attributes for volume: " + market));
  EXPECT_EQ("Fetched attributes for all the volumes.", progress.back());

  // Nothing carries the tag: no attribute call.
  records::DescribeEBSVolumesParams none;
  none.base = Base();
  none.region_name = kRegion;
  none.volume_tag = "tag-nobody";
  none.should_populate_marketplace_info = true;
  none.should_populate_kms_aliases = true;
  none.result = std::make_shared<records::DescribeEBSVolumesResult>();
  r = Run(std::make_shared<DescribeVolumesOp>(std::move(none)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // Still the 2 from the first run, as the counts were not reset. The alias lookup is skipped too
  // when no volume was found, although it was asked for.
  EXPECT_EQ(2, Count("", "DescribeVolumeAttribute"));
  EXPECT_EQ(0, Count("", "TrentService.ListAliases"));
}
}  // namespace
}  // namespace tarvex::pellix::cloud::aws
