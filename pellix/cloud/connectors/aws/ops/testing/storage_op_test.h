// A test base for the storage, key, import and image operations: the network
// test base plus scripted EC2 volume answers, fixtures made with awscli and
// runs of one operation.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_STORAGE_OP_TEST_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_STORAGE_OP_TEST_H_

#include <json/json.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pellix/cloud/connectors/aws/ops/testing/network_op_test.h"

DECLARE_int32(aws_connector_retry_interval_msecs);

namespace tarvex::pellix::cloud::aws {

class StorageOpTest : public NetworkOpTest {
 protected:
  static constexpr const char* kZone = "us-east-1a";
  static constexpr const char* kImage = "ami-1e749f67";

  void SetUp() override {
    NetworkOpTest::SetUp();
    FLAGS_aws_connector_retry_interval_msecs = 1;
  }
  void TearDown() override {
    FLAGS_aws_connector_retry_interval_msecs = 5000;
    NetworkOpTest::TearDown();
  }

  // One volume of a DescribeVolumes answer; 'attachment' empty: none.
  static std::string VolumeItem(const std::string& id, int size, const std::string& state,
                                const std::string& attachment = "",
                                const std::string& instance = "i-1",
                                const std::string& device = "/dev/sdf") {
    std::string xml = "<item><volumeId>" + id + "</volumeId><size>" + std::to_string(size) +
                      "</size><availabilityZone>us-east-1a</availabilityZone><status>" + state +
                      "</status><volumeType>gp2</volumeType><attachmentSet>";
    if (!attachment.empty()) {
      xml += "<item><volumeId>" + id + "</volumeId><instanceId>" + instance +
             "</instanceId><device>" + device + "</device><status>" + attachment +
             "</status></item>";
    }
    return xml + "</attachmentSet></item>";
  }
  static std::string Volumes(const std::string& items) {
    return "<DescribeVolumesResponse><requestId>r</requestId><volumeSet>" + items +
           "</volumeSet></DescribeVolumesResponse>";
  }
  // Answers 'times' DescribeVolumes calls for one volume id with 'body'.
  bool ScriptVolume(const std::string& id, const std::string& body, int times) {
    return server_->AddRules(Rule("{\"action\": \"DescribeVolumes\", \"body\": \"VolumeId.1=" +
                                      id + "\"}",
                                  200, body, times));
  }

  // awscli's answer as text (one JSON string value, or the raw output).
  static std::string AwsText(const std::string& args) {
    Json::Value v = Aws(args);
    return v.isString() ? v.asString() : Json::writeString(Json::StreamWriterBuilder(), v);
  }

  // A running instance with a root volume, made with awscli.
  static std::string Launch() {
    Json::Value v = Aws(std::string("run-instances --image-id ") + kImage +
                        " --instance-type t3.micro --count 1 --placement AvailabilityZone=" +
                        kZone +
                        " --block-device-mappings DeviceName=/dev/sda1,Ebs={VolumeSize=8}");
    return v["Instances"][0]["InstanceId"].asString();
  }
  // A volume made with awscli, with the unique tag when 'tag' is not empty.
  static std::string MakeVolume(int size_gib, const std::string& tag = "") {
    std::string args = "create-volume --availability-zone " + std::string(kZone) + " --size " +
                       std::to_string(size_gib);
    if (!tag.empty()) {
      args += " --tag-specifications 'ResourceType=volume,Tags=[{Key=UniqueTag,Value=" + tag +
              "}]'";
    }
    return Aws(args)["VolumeId"].asString();
  }
  // The volumes that carry the unique tag 'tag', as awscli lists them.
  static Json::Value TaggedVolumes(const std::string& tag) {
    return Aws("describe-volumes --filters Name=tag:UniqueTag,Values=" + tag)["Volumes"];
  }

  // One snapshot of a DescribeSnapshots answer.
  static std::string SnapshotItem(const std::string& id, const std::string& state,
                                  const std::string& progress = "", int size = 1) {
    return "<item><snapshotId>" + id + "</snapshotId><volumeId>vol-1</volumeId><status>" + state +
           "</status><progress>" + progress + "</progress><volumeSize>" + std::to_string(size) +
           "</volumeSize></item>";
  }
  static std::string Snapshots(const std::string& items) {
    return "<DescribeSnapshotsResponse><requestId>r</requestId><snapshotSet>" + items +
           "</snapshotSet></DescribeSnapshotsResponse>";
  }
  // A snapshot of a new volume, made with awscli; with the unique tag when
  // 'tag' is not empty.
  static std::string MakeSnapshot(const std::string& tag = "", const std::string& region = kRegion,
                                  const std::string& description = "") {
    const std::string volume =
        AwsIn(region, "create-volume --availability-zone " + region + "a --size 1")["VolumeId"]
            .asString();
    std::string args = "create-snapshot --volume-id " + volume;
    if (!description.empty()) args += " --description '" + description + "'";
    if (!tag.empty()) {
      args += " --tag-specifications 'ResourceType=snapshot,Tags=[{Key=UniqueTag,Value=" + tag +
              "}]'";
    }
    return AwsIn(region, args)["SnapshotId"].asString();
  }
  // awscli's answer, as JSON, to "aws <service> <args>" in 'region' against moto.
  static Json::Value AwsIn(const std::string& region, const std::string& args,
                           const std::string& service = "ec2") {
    const std::string cmd = "AWS_ACCESS_KEY_ID='" + server_->info().access_key +
                            "' AWS_SECRET_ACCESS_KEY='" + server_->info().secret_key +
                            "' AWS_DEFAULT_REGION=" + region + " aws --endpoint-url '" +
                            server_->info().moto + "' --output json " + service + " " + args +
                            " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    const int rc = p ? pclose(p) : -1;
    EXPECT_EQ(0, rc) << cmd << ": " << out;
    Json::Value v;
    if (out.find_first_not_of(" \n") == std::string::npos) return v;
    std::istringstream in(out);
    in >> v;
    return v;
  }

  // How many form fields of 'body' begin with 'prefix' and end with 'suffix'.
  static int Fields(const std::string& body, const std::string& prefix,
                    const std::string& suffix) {
    int n = 0;
    size_t pos = 0;
    while (pos <= body.size()) {
      size_t end = body.find('&', pos);
      if (end == std::string::npos) end = body.size();
      const std::string field = body.substr(pos, end - pos);
      const size_t eq = field.find('=');
      const std::string name = field.substr(0, eq);
      n += name.compare(0, prefix.size(), prefix) == 0 && name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
      pos = end + 1;
    }
    return n;
  }
  // The value of the form field 'name' ('' when absent), URL-decoded.
  static std::string Field(const std::string& body, const std::string& name) {
    const std::string key = "&" + name + "=";
    const std::string b = "&" + body;
    size_t pos = b.find(key);
    if (pos == std::string::npos) return "";
    pos += key.size();
    const size_t end = b.find('&', pos);
    const std::string raw = b.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '%' && i + 2 < raw.size()) {
        out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += raw[i] == '+' ? ' ' : raw[i];
      }
    }
    return out;
  }
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_STORAGE_OP_TEST_H_
