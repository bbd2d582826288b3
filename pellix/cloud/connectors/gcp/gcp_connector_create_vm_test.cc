// The facade's two VM creation rows, run on the Compute mode of the fake.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "pellix/cloud/connectors/common/curl_rpc_retry_helper.h"
#include "pellix/cloud/connectors/gcp/gcp_connector.h"
#include "pellix/cloud/connectors/gcp/ops/create_vm_from_image_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "util/base/json_data.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using tarvex::testing::ComputeDump;
using tarvex::testing::ComputePut;

const std::string kProject = "/compute/v1/projects/proj-1";

class GcpConnectorCreateVMTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }
  void TearDown() override { FLAGS_pellix_cloud_gcp_check_vmcreation_operation_status = true; }

  template <typename P>
  void Base(P* p) {
    p->op_context = op_context_;
    p->connector_context = MakeContext();
    p->progress_reporter = [](const std::string&) {};
  }
  // Runs the virtual-time runner until the facade's done callback ran.
  base::Error RunUntilDone(bool* done, base::Error* got) {
    EXPECT_TRUE(runner_->RunUntil(
        [done] { return *done; },
        [] { return connectors::CurlRPCRetryHelper::InFlightExchanges() > 0; },
        std::chrono::seconds(30)));
    return *got;
  }
};

TEST_F(GcpConnectorCreateVMTest, FromAnImage) {
  FLAGS_pellix_cloud_gcp_check_vmcreation_operation_status = false;
  GcpConnectorInterface::CreateVMFromImageParams p;
  Base(&p);
  p.instance_name = "proxy-1";
  p.region = "r1";
  p.zone = "z1";
  p.machine_type = "e2-small";
  p.image_name = "img";
  p.image_project_id = "img-proj";
  p.network = "net";
  p.subnetwork = "sub";
  p.result = std::make_shared<GcpConnectorInterface::CreateVMFromImageResult>();
  auto result = p.result;
  GcpConnector connector;
  bool done = false;
  base::Error got;
  connector.CreateVMFromImage(std::move(p), [&](base::Error e) {
    got = e;
    done = true;
  });
  EXPECT_TRUE(RunUntilDone(&done, &got).ok()) << got.error_detail();
  EXPECT_EQ(result->instance_name, "proxy-1");
  const Json::Value addresses = ComputeDump(fake_)[kProject + "/regions/r1/addresses"];
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0]["address"].asString(), result->ip_address);
}

TEST_F(GcpConnectorCreateVMTest, FromDisks) {
  Json::Value disk(Json::objectValue);
  disk["name"] = "restored-boot";
  disk["status"] = "READY";
  ASSERT_TRUE(ComputePut(fake_, kProject + "/zones/z1/disks", disk));
  GcpConnectorInterface::CreateVMFromDisksParams p;
  Base(&p);
  p.instance_name = "restored-1";
  p.zone = "z1";
  p.machine_type = "e2-small";
  auto boot = std::make_shared<GcpConnectorInterface::VMDisk>();
  boot->is_bootable = true;
  boot->source = "zones/z1/disks/restored-boot";
  p.disks.push_back(boot);
  p.result = std::make_shared<GcpConnectorInterface::CreateVMFromDisksResult>();
  auto result = p.result;
  GcpConnector connector;
  bool done = false;
  base::Error got;
  connector.CreateVMFromDisks(std::move(p), [&](base::Error e) {
    got = e;
    done = true;
  });
  EXPECT_TRUE(RunUntilDone(&done, &got).ok()) << got.error_detail();
  const Json::Value vms = ComputeDump(fake_)[kProject + "/zones/z1/instances"];
  ASSERT_EQ(vms.size(), 1u);
  EXPECT_EQ(result->name, "restored-1");
  EXPECT_EQ(result->id, vms[0]["id"].asString());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
