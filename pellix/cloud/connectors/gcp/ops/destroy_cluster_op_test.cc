#include "pellix/cloud/connectors/gcp/ops/destroy_cluster_op.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::ComputeDump;
using tarvex::testing::ComputePut;

const std::string kProject = "/compute/v1/projects/proj-1";
const std::string kZone = kProject + "/zones/us-east1-b";
const std::string kImage = kProject + "/global/images/node-img";
const std::string kObject = "/bkt1/tarvex/gcp/images/node.tar.gz";

// Destruction on the Compute mode of the fake; the storage object's DELETE
// is scripted (the fake keeps no objects).
class DestroyClusterTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }
  void TearDown() override {
    FLAGS_pellix_cloud_gcp_cluster_delete_custom_image = false;
    FLAGS_pellix_cloud_gcp_cluster_delete_compressed_raw_image_object = false;
  }

  static CloudClusterInfo Cluster(const std::string& image_path = "/var/images/node.tar.gz") {
    CloudClusterInfo c = NodeCluster();
    auto* g = c.mutable_provider_cluster_info()->mutable_gcp_cluster_info();
    g->set_bucket_name("bkt1");
    g->set_src_image_file_path(image_path);
    return c;
  }
  std::shared_ptr<DestroyClusterOp> Op(const CloudClusterInfo* cluster) {
    auto p = OnTestContexts<DestroyClusterOp::Params>(nullptr);
    p.cloud_cluster_info = cluster;
    return std::make_shared<DestroyClusterOp>(std::move(p));
  }
  // The requests of each kind, in order: "vms" (instance DELETEs), "image",
  // "object"; the listing and the per-VM side steps are left out.
  std::vector<std::string> Steps() {
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) {
      const std::string m = r["method"].asString(), path = r["path"].asString();
      if (m != "DELETE") continue;
      if (path.rfind(kZone + "/instances/", 0) == 0) out.push_back("vm " + path.substr(path.rfind('/') + 1));
      if (path == kImage) out.push_back("image");
      if (path == kObject) out.push_back("object");
    }
    return out;
  }
};

TEST_F(DestroyClusterTest, VMsThenImageThenObjectByTheFlags) {
  using Steps_ = std::vector<std::string>;
  const struct {
    const char* name;
    bool image_flag, object_flag;
    bool vms_stored;
    int vm_status, image_status, object_status;  // 0: the fake's own answer
    ErrorProto::Type error;
    std::string detail;
    Steps_ steps;
  } rows[] = {
      {"flags off: the VMs only", false, false, true, 0, 0, 0, ErrorProto::kNoError, "",
       {"vm c1-vm-1", "vm c1-vm-2"}},
      {"flags off and no VM: success", false, false, false, 0, 0, 0, ErrorProto::kNoError, "", {}},
      {"both flags", true, true, true, 0, 200, 204, ErrorProto::kNoError, "",
       {"vm c1-vm-1", "vm c1-vm-2", "image", "object"}},
      {"all gone already", true, true, false, 0, 404, 404, ErrorProto::kNoError, "", {"image", "object"}},
      {"object only", false, true, true, 0, 0, 200, ErrorProto::kNoError, "",
       {"vm c1-vm-1", "vm c1-vm-2", "object"}},
      {"a VM deletion fails: image and object stay", true, true, true, 403, 200, 200,
       ErrorProto::kPermissionDenied, "Deleting instance c1-vm-1 failed with error kPermissionDenied",
       {"vm c1-vm-1", "vm c1-vm-2"}},
      {"the image deletion fails: the object stays", true, true, true, 0, 403, 200,
       ErrorProto::kPermissionDenied, "Deleting image node-img failed with error kPermissionDenied",
       {"vm c1-vm-1", "vm c1-vm-2", "image"}},
      {"the object deletion fails", false, true, false, 0, 0, 403, ErrorProto::kPermissionDenied,
       "Deleting object tarvex/gcp/images/node.tar.gz failed with error kPermissionDenied", {"object"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    FLAGS_pellix_cloud_gcp_cluster_delete_custom_image = r.image_flag;
    FLAGS_pellix_cloud_gcp_cluster_delete_compressed_raw_image_object = r.object_flag;
    if (r.vms_stored) PutInstances(kZone, {{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}});
    Json::Value image;
    image["name"] = "node-img";
    image["status"] = "READY";
    if (r.image_status == 200) {
      ASSERT_TRUE(ComputePut(fake_, kProject + "/global/images", image));
    }
    if (r.vm_status) {
      ASSERT_TRUE(ScriptAnswers("DELETE", kZone + "/instances/c1-vm-1", {{r.vm_status, "{}"}}));
    }
    if (r.image_status && r.image_status != 200) {
      ASSERT_TRUE(ScriptAnswers("DELETE", kImage, {{r.image_status, "{}"}}));
    }
    if (r.object_status) {
      ASSERT_TRUE(ScriptAnswers("DELETE", kObject, {{r.object_status, "{}"}}));
    }
    const CloudClusterInfo cluster = Cluster();
    auto op = Op(&cluster);
    util::misc::testing::LogCapture logs;
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(Steps(), r.steps);
    if (r.image_status == 200 && r.error == ErrorProto::kNoError) {
      EXPECT_TRUE(ComputeDump(fake_)[kProject + "/global/images"].isNull());
    }
    if (r.error != ErrorProto::kNoError) {
      EXPECT_NE(logs.text().find(r.vm_status ? "Failed to Delete VMs."
                                 : r.image_status == 403 ? "Failed to delete custom image: node-img"
                                                         : "Failed to delete raw image file: tarvex/gcp/images/node.tar.gz"),
                std::string::npos);
    }
  }
}

TEST_F(DestroyClusterTest, AnImagePathWithoutAFileNameIsRefused) {
  FLAGS_pellix_cloud_gcp_cluster_delete_compressed_raw_image_object = true;
  for (const std::string path : {"", "/", "//"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(fake_->Reset());
    const CloudClusterInfo cluster = Cluster(path);
    auto op = Op(&cluster);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidInput);
    EXPECT_EQ(op->error_detail(), "No raw image object for the image file path \"" + path + "\"");
    EXPECT_EQ(fake_->Requests().size(), 1u);  // the VM listing alone
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
