// The VM instance launch: the RunInstances request it builds, and launches
// against a local AWS (adoption of an earlier launch, power state, the
// image's root device, retries, and termination after a failure).

#include "pellix/cloud/connectors/aws/ops/create_vm_instance_op.h"

#include <gtest/gtest.h>

#include "aws/ec2/model/RunInstancesRequest.h"
#include "pellix/cloud/connectors/aws/ops/ec2_test_fixture.h"
#include "util/misc/hash_util.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

// Checks the launch op at two levels. The Request tests go through Build, which fills a
// RunInstances request without starting the op, and then inspect the request and the progress
// text. The other tests run the op to its end against the local server and compare the returned
// record, the server's own instance state and the number of calls made per action. The server's
// rules and counts, the clock skew and the gflags outlive a single run, so a test that runs
// several ops resets them in between. Params gives a request that is valid as it stands, and each
// test changes just the fields it is about.
class CreateVMInstanceOpTest : public Ec2OpsTest {
 protected:
  // Image, instance type and result record are all required: Failures clears each of them and gets
  // a refusal. The op fills the record that result points to, so a test copies that pointer before
  // it moves the params into the op.
  records::CreateVMInstanceParams Params(const std::string& name) {
    records::CreateVMInstanceParams p;
    p.base = Base();
    p.ami_id = kImage;
    p.region_name = kRegion;
    p.instance_name = name;
    p.instance_type = "t3.micro";
    p.result = std::make_shared<records::Instance>();
    return p;
  }
  // The size is in bytes, while the request carries whole GiB. An empty name leaves the choice of
  // a device name to the op.
  static records::BlockDeviceMapping Device(int64_t bytes, const std::string& name = "",
                                            const std::string& type = "gp2") {
    records::BlockDeviceMapping d;
    d.device_name = name;
    d.volume_size_bytes = bytes;
    d.volume_type = type;
    d.delete_on_termination = true;
    return d;
  }
  // Keys run from prefix0 to prefix(n-1), so they are distinct within one call. With n = 0 the
  // specification has a resource type and no tags.
  static records::TagSpecification Tags(const std::string& type, int n,
                                        const std::string& prefix = "k") {
    records::TagSpecification tag_spec;
    tag_spec.resource_type = type;
    for (int i = 0; i < n; ++i) tag_spec.tags.push_back({prefix + std::to_string(i), "v"});
    return tag_spec;
  }
  // The params are taken by value, so a caller that passes a copy can still compare against its
  // own afterwards. The op is never started, which means no lookup has run by the time the request
  // is built.
  Model::RunInstancesRequest Build(records::CreateVMInstanceParams p, std::string* progress) {
    CreateVMInstanceOp op(std::move(p));
    Model::RunInstancesRequest request;
    op.BuildRunInstancesRequest(&request, progress);
    return request;
  }
  // Tags of several specifications with the same type are joined in request order, and repeated
  // keys are kept. A duplicate that got through would therefore show up in the count.
  static std::vector<std::string> Keys(const Model::RunInstancesRequest& r,
                                       Model::ResourceType type) {
    std::vector<std::string> keys;
    for (const auto& tag_spec : r.GetTagSpecifications()) {
      if (tag_spec.GetResourceType() != type) continue;
      for (const auto& t : tag_spec.GetTags()) keys.push_back(t.GetKey());
    }
    return keys;
  }
};

TEST_F(CreateVMInstanceOpTest, RequestDevices) {
  auto p = Params("devices");
  // Sizes round down to whole GiB: 1610612736 bytes are 1.5 GiB and become 1. 1073741823 bytes are
  // one byte short of 1 GiB and become 0, in which case no size is sent at all.
  p.block_device_mappings = {Device(1610612736), Device(1073741823, "", ""), Device(8LL << 30),
                             Device(2LL << 30)};
  p.keep_image_root_volume = false;
  // Without the image lookup the root device goes by /dev/xvda. PowerOffAndImageRoot does the
  // lookup and gets the image's own name, /dev/sda1.
  p.skip_describe_images = true;
  p.root_volume = Device(30LL << 30, "", "");
  std::string progress;
  auto r = Build(std::move(p), &progress);
  const auto& m = r.GetBlockDeviceMappings();
  // Fatal on purpose: the loop below indexes names and sizes by the number of mappings in the
  // request, and both hold five entries.
  ASSERT_EQ(5u, m.size());
  // Additional devices are lettered from b on in the order given; a is left for the root device,
  // which comes last in the request.
  const std::vector<std::string> names = {"/dev/xvdb", "/dev/xvdc", "/dev/xvdd", "/dev/xvde",
                                          "/dev/xvda"};
  // Expected sizes in GiB. 0 marks the device whose size must be left unset.
  const std::vector<int> sizes = {1, 0, 8, 2, 30};
  for (size_t i = 0; i < m.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(names[i], m[i].GetDeviceName());
    EXPECT_EQ(sizes[i] > 0, m[i].GetEbs().VolumeSizeHasBeenSet());
    if (sizes[i] > 0) { EXPECT_EQ(sizes[i], m[i].GetEbs().GetVolumeSize()); }
    EXPECT_TRUE(m[i].GetEbs().GetDeleteOnTermination());
  }
  // An additional device always names a type, the root one only when given.
  EXPECT_TRUE(m[1].GetEbs().VolumeTypeHasBeenSet());
  EXPECT_FALSE(m[4].GetEbs().VolumeTypeHasBeenSet());
  EXPECT_EQ(Model::VolumeType::gp2, m[0].GetEbs().GetVolumeType());
}

TEST_F(CreateVMInstanceOpTest, RequestTags) {
  // instance_tags includes the Name tag that the op adds from instance_name. In "sixty" that makes
  // 61 candidates for the 50 tags AWS allows per resource, so Name and 49 others remain. Volumes
  // get no Name tag of their own, as the zero counts show.
  struct Case {
    std::string name;
    std::vector<records::TagSpecification> tag_specs;
    size_t instance_tags;
    size_t volume_tags;
  } cases[] = {
      {"sixty", {Tags("instance", 60), Tags("volume", 60)}, 50, 50},
      {"reserved and duplicate",
       {[] {
          // Five tags go in and three come out: Name, k0 and k1. The key with the reserved aws:
          // prefix, the caller's own Name and the second k0 are dropped.
          auto s = Tags("instance", 2);
          s.tags.push_back({"aws:cloudformation:stack", "x"});
          s.tags.push_back({"Name", "other"});
          s.tags.push_back({"k0", "again"});
          return s;
        }(),
        [] {
          // The only volume tag is a reserved one, so nothing is left to tag the volumes with.
          auto s = Tags("volume", 0);
          s.tags.push_back({"aws:x", "y"});
          return s;
        }()},
       3, 0},
      {"long keys cut alike",
       {[] {
          records::TagSpecification s;
          s.resource_type = "instance";
          // Both keys have 200 characters and differ only after the 128th. Cut to the limit of 128
          // they are equal, so one of them remains next to Name. Duplicates thus have to be looked
          // for after the cut.
          s.tags.push_back({std::string(128, 'a') + std::string(72, 'b'), "1"});
          s.tags.push_back({std::string(128, 'a') + std::string(72, 'c'), std::string(300, 'v')});
          return s;
        }()},
       2, 0},
      {"other resource types ignored", {Tags("snapshot", 3)}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Params("tagged");
    p.tag_specifications = c.tag_specs;
    std::string progress;
    auto r = Build(std::move(p), &progress);
    const auto instance = Keys(r, Model::ResourceType::instance);
    ASSERT_EQ(c.instance_tags, instance.size());
    // Name has to lead the list, so that a cut at the tag limit takes tags from the end and leaves
    // it in.
    EXPECT_EQ("Name", instance.front());
    EXPECT_EQ(c.volume_tags, Keys(r, Model::ResourceType::volume).size());
    for (const auto& tag_spec : r.GetTagSpecifications()) {
      for (const auto& t : tag_spec.GetTags()) {
        EXPECT_LE(t.GetKey().size(), 128u);
        EXPECT_LE(t.GetValue().size(), 256u);
        // The instance name of the params wins over a Name tag from the caller, which is "other"
        // in the second case.
        if (t.GetKey() == "Name") { EXPECT_EQ("tagged", t.GetValue()); }
      }
    }
  }
}

TEST_F(CreateVMInstanceOpTest, RequestSettings) {
  // Each case edits valid params and then checks the built request. The checks use HasBeenSet
  // where it matters whether a field is sent, because a getter returns a default value for a field
  // that was never set.
  struct Case {
    std::string name;
    std::function<void(records::CreateVMInstanceParams*)> edit;
    std::function<void(const Model::RunInstancesRequest&)> check;
  } cases[] = {
      {"monitoring disabled", [](auto* p) { p->monitoring_state = "disabled"; },
       [](const auto& r) {
         ASSERT_TRUE(r.MonitoringHasBeenSet());
         // "disabled" is sent as an explicit false, which differs from leaving monitoring out as
         // the "no monitoring" case does.
         EXPECT_FALSE(r.GetMonitoring().GetEnabled());
       }},
      {"monitoring enabled", [](auto* p) { p->monitoring_state = "enabled"; },
       [](const auto& r) { EXPECT_TRUE(r.GetMonitoring().GetEnabled()); }},
      {"no monitoring", [](auto*) {}, [](const auto& r) { EXPECT_FALSE(r.MonitoringHasBeenSet()); }},
      {"cpu options skipped by default",
       [](auto* p) {
         // The options are asked for here and still left out, because the skip flag is on by
         // default. The block after the loop turns it off and sees them sent.
         p->has_cpu_options = true;
         p->cpu_core_count = 2;
       },
       [](const auto& r) { EXPECT_FALSE(r.CpuOptionsHasBeenSet()); }},
      {"reservation target without group",
       [](auto* p) {
         p->capacity_reservation_preference = "open";
         p->capacity_reservation_id = "cr-1";
       },
       [](const auto& r) {
         const auto& t = r.GetCapacityReservationSpecification().GetCapacityReservationTarget();
         // With only a reservation id given, the group ARN is still marked as set and carries an
         // empty string.
         EXPECT_EQ("cr-1", t.GetCapacityReservationId());
         EXPECT_TRUE(t.CapacityReservationResourceGroupArnHasBeenSet());
         EXPECT_EQ("", t.GetCapacityReservationResourceGroupArn());
       }},
      {"profile name from a simple ARN",
       [](auto* p) { p->iam_instance_profile_arn = "arn:aws:iam::1:instance-profile/node"; },
       [](const auto& r) {
         // An ARN with nothing between "instance-profile/" and the last word is reduced to that
         // word and sent as a name. Name and ARN are never sent together in the ARN cases here.
         EXPECT_EQ("node", r.GetIamInstanceProfile().GetName());
         EXPECT_FALSE(r.GetIamInstanceProfile().ArnHasBeenSet());
       }},
      {"profile ARN with a path",
       [](auto* p) { p->iam_instance_profile_arn = "arn:aws:iam::1:instance-profile/a/node"; },
       [](const auto& r) {
         // With a path, here "a", the name alone would lose part of the ARN, so the ARN is sent
         // whole.
         EXPECT_EQ("arn:aws:iam::1:instance-profile/a/node", r.GetIamInstanceProfile().GetArn());
         EXPECT_FALSE(r.GetIamInstanceProfile().NameHasBeenSet());
       }},
      {"profile ARN with an empty path word",
       [](auto* p) { p->iam_instance_profile_arn = "arn:aws:iam::1:instance-profile//node"; },
       [](const auto& r) {
         // An empty path word counts as a path too: "//node" must not be shortened to "node".
         EXPECT_EQ("arn:aws:iam::1:instance-profile//node", r.GetIamInstanceProfile().GetArn());
         EXPECT_FALSE(r.GetIamInstanceProfile().NameHasBeenSet());
       }},
      {"profile name wins",
       [](auto* p) {
         p->iam_instance_profile_name = "given";
         p->iam_instance_profile_arn = "arn:aws:iam::1:instance-profile/a/node";
       },
       [](const auto& r) { EXPECT_EQ("given", r.GetIamInstanceProfile().GetName()); }},
      {"metadata and enclave", [](auto* p) { p->metadata_tokens_state = "required"; },
       [](const auto& r) {
         EXPECT_EQ(Model::HttpTokensState::required, r.GetMetadataOptions().GetHttpTokens());
         // Only the token state is set by the edit. The hop limit of 1 and the enclave and
         // hibernation options are filled in by the op itself, while the endpoint setting stays
         // out of the request.
         EXPECT_EQ(1, r.GetMetadataOptions().GetHttpPutResponseHopLimit());
         EXPECT_FALSE(r.GetMetadataOptions().HttpEndpointHasBeenSet());
         EXPECT_TRUE(r.EnclaveOptionsHasBeenSet());
         EXPECT_TRUE(r.HibernationOptionsHasBeenSet());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Params("settings");
    c.edit(&p);
    std::string progress;
    c.check(Build(std::move(p), &progress));
  }
  // Changed only after the loop, since a case in the table relies on the default. The flag is
  // global to the process, so it goes back to true as soon as the request is built and before any
  // check is made.
  FLAGS_pellix_aws_connector_create_instance_skip_cpu_options = false;
  auto p = Params("cpu");
  p.has_cpu_options = true;
  p.cpu_core_count = 2;
  p.cpu_threads_per_core = 1;
  std::string progress;
  auto r = Build(std::move(p), &progress);
  FLAGS_pellix_aws_connector_create_instance_skip_cpu_options = true;
  EXPECT_EQ(2, r.GetCpuOptions().GetCoreCount());
  EXPECT_EQ(1, r.GetCpuOptions().GetThreadsPerCore());
}

// The progress text is reported to the outside, and user data can hold credentials. The text may
// therefore name its size only, while the request still carries the full data.
TEST_F(CreateVMInstanceOpTest, RequestProgressKeepsUserDataOut) {
  auto p = Params("progress");
  p.security_group_ids = {"sg-1", "sg-2"};
  p.subnet_id = "subnet-1";
  p.private_ip_address = "10.0.0.9";
  p.user_data = "#!/bin/sh\necho password=hunter2\n";
  std::string progress;
  // The params are copied, not moved, because the next line reads user_data from them again.
  auto r = Build(p, &progress);
  // The request takes the script in Base64, but the progress text counts the raw bytes: 10 for the
  // first line and 22 for the second give 32, where the encoded form would have 44.
  EXPECT_EQ(util::misc::EncodeBase64(p.user_data), r.GetUserData());
  EXPECT_EQ("Launching VM with AMI id " + std::string(kImage) +
                " Instance Type t3.micro Security group: sg-1 Security group: sg-2 Subnet: "
                "subnet-1 Private ip address: 10.0.0.9 User data: (32 bytes)",
            progress);
}

TEST_F(CreateVMInstanceOpTest, LaunchAndAdopt) {
  const std::string subnet = Subnet("10.5.0.0/16", "10.5.1.0/24");
  // Each call makes params with equal image, name and tags, which is what adoption goes by, and
  // with a result record of their own. The records of the runs can then be compared with each
  // other.
  auto params = [&] {
    auto p = Params("vm-adopt");
    p.subnet_id = subnet;
    p.private_ip_address = "10.5.1.20";
    records::TagSpecification tags;
    tags.resource_type = "instance";
    tags.tags = {{"role", "db"}};
    p.tag_specifications = {tags};
    p.block_device_mappings = {Device(4LL << 30)};
    return p;
  };
  auto first = params();
  // Taken before the move below, which leaves first without its params.
  auto result = first.result;
  auto r = Run(std::make_shared<CreateVMInstanceOp>(std::move(first)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ("10.5.1.20", result->private_ip_address);
  EXPECT_EQ("vm-adopt", result->instance_name);
  EXPECT_EQ("running", result->state);
  EXPECT_EQ(subnet, result->subnet_id);
  EXPECT_EQ(1, Count("RunInstances"));
  const auto progress = Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ("Launching VM with AMI id " + std::string(kImage) + " Instance Type t3.micro Subnet: " +
                subnet + " Private ip address: 10.5.1.20",
            progress.front());
  EXPECT_NE(progress.end(), std::find(progress.begin(), progress.end(), "Instance launched"));

  // Asked again: the running instance is adopted, nothing is launched.
  ASSERT_TRUE(server_->ClearRules());
  auto second = params();
  auto adopted = second.result;
  r = Run(std::make_shared<CreateVMInstanceOp>(std::move(second)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(result->instance_id, adopted->instance_id);
  EXPECT_EQ(0, Count("RunInstances"));

  // Once it is terminated a new one is launched.
  Terminate(result->instance_id);
  ASSERT_TRUE(server_->ClearRules());
  auto third = params();
  third.private_ip_address = "10.5.1.21";
  auto relaunched = third.result;
  r = Run(std::make_shared<CreateVMInstanceOp>(std::move(third)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_NE(result->instance_id, relaunched->instance_id);
  EXPECT_EQ(1, Count("RunInstances"));
}

TEST_F(CreateVMInstanceOpTest, PowerOffAndImageRoot) {
  auto p = Params("vm-off");
  // The op brings the new instance to the stopped state before it finishes, so both the record and
  // the server must say "stopped".
  p.power_on = false;
  p.keep_image_root_volume = false;
  p.root_volume = Device(30LL << 30);
  auto result = p.result;
  auto r = Run(std::make_shared<CreateVMInstanceOp>(std::move(p)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ("stopped", result->state);
  EXPECT_EQ("stopped", State(result->instance_id));
  // Replacing the root volume needs the name of the image's root device, and that takes one image
  // lookup.
  EXPECT_EQ(1, Count("DescribeImages"));
  // The image's root device, resized.
  ASSERT_EQ(1u, result->block_device_mappings.size());
  EXPECT_EQ("/dev/sda1", result->block_device_mappings[0].device_name);
  // The root device is the only one, so its 30 GiB are the size of the whole instance.
  EXPECT_EQ(30LL << 30, result->size_in_bytes);
}

// A stopped instance of an earlier launch is adopted and started without a
// wait for the running state first.
TEST_F(CreateVMInstanceOpTest, AdoptedStoppedInstanceIsStarted) {
  // A stopped instance does not reach the running state by itself. If the op waited for it before
  // the start call, the short limit would end the run with a timeout, not a success.
  FLAGS_aws_connector_instance_wait_timeout_secs = 5;
  auto off = Params("vm-later");
  off.power_on = false;
  auto stopped = off.result;
  auto r = Run(std::make_shared<CreateVMInstanceOp>(std::move(off)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  ASSERT_EQ("stopped", State(stopped->instance_id));

  // Clears the RunInstances count of the first launch, so that the 0 below speaks for the second
  // run alone.
  ASSERT_TRUE(server_->ClearRules());
  auto on = Params("vm-later");
  auto started = on.result;
  r = Run(std::make_shared<CreateVMInstanceOp>(std::move(on)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(0, Count("RunInstances"));
  // The start call is what separates this from adopting a running instance. The record must also
  // show the state after the start, not the one found by the search.
  EXPECT_EQ(1, Count("StartInstances"));
  EXPECT_EQ(stopped->instance_id, started->instance_id);
  EXPECT_EQ("running", started->state);
  EXPECT_EQ("running", State(started->instance_id));
}

TEST_F(CreateVMInstanceOpTest, Failures) {
  FLAGS_aws_connector_instance_wait_timeout_secs = 5;
  // CPU options are sent, so that a refusal of them can be seen.
  FLAGS_pellix_aws_connector_create_instance_skip_cpu_options = false;
  const std::string cpu_refusal = "The parameter CpuOptions is not supported";
  // The first cases fail on the params themselves, so no RunInstances call may have been sent. "no
  // image" clears the instance type as well and still expects the image message, which fixes the
  // order of the two checks.
  struct Case {
    std::string name;
    std::function<void(records::CreateVMInstanceParams*)> edit;
    std::function<void()> rules;
    int32_t type;
    // Compared as a prefix, since some messages go on with an instance id or with text from the
    // service. When empty, the whole detail has to be empty.
    std::string detail;
    // Counts every RunInstances call sent, refused ones included: one refusal followed by a
    // success makes 2.
    int run_instances;
    bool terminated;  // the launched instance was terminated again
  } cases[] = {
      {"no image", [](auto* p) { p->ami_id.clear(); p->instance_type.clear(); }, nullptr,
       ErrorProto::kInvalidRequest, "Missing AMI ID in request.", 0, false},
      {"no type", [](auto* p) { p->instance_type.clear(); }, nullptr, ErrorProto::kInvalidRequest,
       "Missing InstanceType in request.", 0, false},
      {"no result record", [](auto* p) { p->result.reset(); }, nullptr,
       ErrorProto::kInvalidRequest, "Missing result record in request.", 0, false},
      {"some devices named",
       [](auto* p) { p->block_device_mappings = {Device(1LL << 30, "/dev/sdb"), Device(1LL << 30)}; },
       nullptr, ErrorProto::kInvalidRequest,
       "device_name should be set either for all the block devices or for none of them", 0, false},
      {"image not found",
       [](auto* p) {
         // Dropping the image's root volume forces the image lookup. The rule below answers it
         // with an empty set, which the op takes as an image that does not exist, before any
         // launch.
         p->ami_id = "ami-00000000";
         p->keep_image_root_volume = false;
       },
       [this] {
         AnswerAction("DescribeImages",
                      "<DescribeImagesResponse><imagesSet/></DescribeImagesResponse>");
       },
       ErrorProto::kInvalidRequest,
       "Unable to launch instance as the image ami-00000000 does not exist.", 0, false},
      {"instance profile missing",
       [](auto* p) {
         // No rule is set, so the refusal comes from the server not knowing this profile. The
         // profile is looked up before the launch, which is why RunInstances stays at 0.
         p->iam_instance_profile_arn = "arn:aws:iam::123456789012:instance-profile/a/missing";
       },
       nullptr, ErrorProto::kNonExistent,
       "IAM instance profile missing to be attached to the VM is not found in the target "
       "Account. Error: ",
       0, false},
      // Refused once for its CPU options: sent again without them.
      {"cpu options refused once",
       [](auto* p) {
         p->has_cpu_options = true;
         p->cpu_core_count = 1;
         // Without the search for an earlier instance the op goes straight to the launch, the call
         // that the rule below makes fail.
         p->skip_existing_instance_check = true;
       },
       [&] { FailAction("RunInstances", 400, "InvalidParameterValue", cpu_refusal, 1); },
       ErrorProto::kNoError, "", 2, false},
      {"refused twice",
       [](auto* p) {
         // The second attempt is sent without CPU options, so there is nothing more to leave out
         // when it is refused with the same text. The op gives up after two calls and reports the
         // refusal.
         p->has_cpu_options = true;
         p->cpu_core_count = 1;
         p->skip_existing_instance_check = true;
       },
       [&] { FailAction("RunInstances", 400, "InvalidParameterValue", cpu_refusal, 2); },
       ErrorProto::kInvalidRequest,
       "Failed to run EC2 instance. Error: 13 msg: " + cpu_refusal, 2, false},
      {"throttled launch", [](auto* p) { p->skip_existing_instance_check = true; },
       [this] { FailAction("RunInstances", 400, "RequestLimitExceeded", "slow down", 1); },
       ErrorProto::kNoError, "", 2, false},
      // The wait runs out: the instance is terminated and the wait's error reported.
      {"wait times out", [](auto* p) { p->skip_existing_instance_check = true; },
       [this] {
         // An empty status set never shows the new instance as running, so the wait goes on until
         // its limit. The instance exists by then and has to be terminated, hence the single
         // TerminateInstances call.
         AnswerAction("DescribeInstanceStatus",
                      "<DescribeInstanceStatusResponse><instanceStatusSet/>"
                      "</DescribeInstanceStatusResponse>");
       },
       ErrorProto::kTimeout, "[kTimeout]: Instance state did not change for instance ", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    if (c.rules) c.rules();
    // The timeout case moves the clock ahead, so the skew goes back to zero before each case.
    skew_usecs_ = 0;
    // The case name is part of the instance name. Cases that do search for an earlier launch thus
    // find no instance of another case to adopt.
    auto p = Params("vm-" + c.name);
    if (c.name == "wait times out") {
      auto reporter = p.base.progress_reporter;
      // Each progress report moves the clock 10 seconds ahead, twice the 5 second limit, so the
      // wait runs out without the test having to sit through it. The original reporter is captured
      // by value, since the field it came from is overwritten here.
      p.base.progress_reporter = [this, reporter](const std::string& text) {
        skew_usecs_ += 10000000;
        reporter(text);
      };
    }
    c.edit(&p);
    // Read after the edit, because one case resets the record and result must then be null.
    auto result = p.result;
    auto r = Run(std::make_shared<CreateVMInstanceOp>(std::move(p)));
    EXPECT_EQ(c.type, r.first) << r.second;
    EXPECT_EQ(c.detail, r.second.substr(0, c.detail.size())) << r.second;
    // The prefix comparison above holds for any text when detail is empty, so this case needs a
    // check of its own.
    if (c.detail.empty()) { EXPECT_EQ("", r.second); }
    EXPECT_EQ(c.run_instances, Count("RunInstances"));
    EXPECT_EQ(c.terminated ? 1 : 0, Count("TerminateInstances"));
    if (c.type == ErrorProto::kNoError) {
      ASSERT_TRUE(result);
      // Asks the server and not the record, so a launch counts as successful only if the instance
      // really runs there.
      EXPECT_EQ("running", State(result->instance_id));
    }
  }
  FLAGS_pellix_aws_connector_create_instance_skip_cpu_options = true;
}

TEST_F(CreateVMInstanceOpTest, TerminatedWhileWaiting) {
  // The instance is reported terminated while the op waits for it to run:
  // nothing is left to terminate.
  ASSERT_TRUE(AnswerAction(
      "DescribeInstanceStatus",
      "<DescribeInstanceStatusResponse><instanceStatusSet><item><instanceId>i-x</instanceId>"
      "<instanceState><code>48</code><name>terminated</name></instanceState></item>"
      "</instanceStatusSet></DescribeInstanceStatusResponse>"));
  auto p = Params("vm-vanishing");
  p.skip_existing_instance_check = true;
  auto r = Run(std::make_shared<CreateVMInstanceOp>(std::move(p)));
  // The terminated state ends the wait with an error of its own, not with kTimeout. Unlike in the
  // timeout case, no TerminateInstances call may follow.
  EXPECT_EQ(ErrorProto::kInvalidState, r.first);
  EXPECT_NE(std::string::npos, r.second.find("since it is in terminated state")) << r.second;
  EXPECT_EQ(0, Count("TerminateInstances"));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
