// VM creation on the cloud REST fake: adoption, interfaces first, image and
// disk bodies, fresh passwords per send, deallocation; and NIC creation.

#include "pellix/cloud/connectors/azure/ops/create_vm_op.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/create_network_interface_op.h"
#include "pellix/cloud/connectors/azure/ops/testing/arm_op_table.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

constexpr char kVm[] = "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Compute/virtualMachines/vm1";
constexpr char kNic[] = "/subscriptions/sub-1/resourceGroups/nrg/providers/Microsoft.Network/networkInterfaces/nic1";

class CreateVMOpTest : public ArmOpTest {
 protected:
  AzureConnectorInterface::CreateVMParams Params(bool from_image) {
    AzureConnectorInterface::CreateVMParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.location = "westus";
    p.os_type = "Linux";
    p.vm_name = "vm1";
    p.vm_size = "Standard_D2s_v3";
    p.os_disk = std::make_shared<AzureConnectorInterface::CreateVMDiskParams>();
    p.os_disk->name = "os";
    p.os_disk->managed_disk_id = "disk-os";
    p.os_disk->storage_account_type = "Premium_LRS";
    p.data_disks = std::make_shared<std::vector<AzureConnectorInterface::CreateVMDiskParams>>();
    AzureConnectorInterface::CreateVMDiskParams data;
    data.lun = 1;
    data.disk_size_gb = 64;
    data.vhd_uri = "https://acct.blob.core.windows.net/vhds/d.vhd";
    p.data_disks->push_back(data);
    p.network_interfaces = std::make_shared<std::vector<AzureConnectorInterface::CreateNetworkInterfaceParams>>();
    AzureConnectorInterface::CreateNetworkInterfaceParams nic;
    nic.resource_group_name = "nrg";
    nic.location = "westus";
    nic.network_interface_name = "nic1";
    nic.primary = true;
    nic.ip_configurations = std::make_shared<std::vector<AzureConnectorInterface::IpConfiguration>>();
    AzureConnectorInterface::IpConfiguration ip;
    ip.name = "ipc";
    ip.virtual_network_name = "vnet";
    ip.subnet_name = "sn";
    ip.network_resource_group = "vrg";
    ip.public_ip_name = "pip";
    ip.primary = true;
    nic.ip_configurations->push_back(ip);
    p.network_interfaces->push_back(nic);
    p.create_from_image = from_image;
    if (from_image) {
      p.plan = std::make_shared<Plan>();
      p.plan->set_name("sku1");
      p.plan->set_publisher("pub");
      p.plan->set_product("offer1");
    }
    return p;
  }
  // The request bodies of 'method' on 'path', parsed.
  std::vector<Json::Value> Bodies(const std::string& method, const std::string& path) {
    std::vector<Json::Value> out;
    for (const auto& r : fake_->Requests()) {
      if (r["method"].asString() != method || r["path"].asString().rfind(path, 0) != 0) continue;
      Json::Value v;
      Json::Reader().parse(r["body"].asString(), v);
      out.push_back(v);
    }
    return out;
  }
  void ScriptNewVM(const Json::Value& put_answers) {
    Json::Value gets(Json::arrayValue);
    gets.append(CloudRestFake::Answer(404, ""));
    gets.append(CloudRestFake::Answer(200, R"({"name":"vm1","properties":{"provisioningState":"Creating"}})"));
    gets.append(CloudRestFake::Answer(200, R"({"name":"vm1","properties":{"provisioningState":"Succeeded"}})"));
    ASSERT_TRUE(fake_->Script("GET", kVm, gets));
    ASSERT_TRUE(fake_->Script("GET", kNic, CloudRestFake::Answer(404, "")));
    ASSERT_TRUE(fake_->Script("PUT", kNic, CloudRestFake::Answer(201, R"({"id":"nic-id"})")));
    ASSERT_TRUE(fake_->Script("PUT", kVm, put_answers));
  }
};

TEST_F(CreateVMOpTest, AdoptsAnExistingVM) {
  ASSERT_TRUE(fake_->Script(
      "GET", kVm,
      CloudRestFake::Answer(200, R"({"name":"vm1","location":"westus","properties":{"storageProfile":{"osDisk":)"
                                 R"({"vhd":{"uri":"https://acct.blob.core.windows.net/vhds/os.vhd"}}}}})")));
  auto op = std::make_shared<CreateVMOp>(Params(true));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(op->result()->location(), "westus");
  EXPECT_EQ(Seen().size(), 1u);
}

TEST_F(CreateVMOpTest, MakesMissingInterfacesThenTheVMFromDisks) {
  ScriptNewVM(CloudRestFake::Answer(201, ""));
  auto p = Params(false);
  p.keep_vm_running = false;
  ASSERT_TRUE(fake_->Script(
      "POST", "/subscriptions/sub-1/resourcegroups/rg/providers/Microsoft.Compute/virtualMachines/vm1/deallocate",
      CloudRestFake::Answer(200, "")));
  auto op = std::make_shared<CreateVMOp>(std::move(p));
  const int64_t start = NowSecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  std::vector<std::string> methods;
  for (const auto& s : Seen()) methods.push_back(s.substr(0, s.find('?')));
  EXPECT_EQ(methods, (std::vector<std::string>{"GET " + std::string(kVm), "GET " + std::string(kNic),
                                               "PUT " + std::string(kNic), "PUT " + std::string(kVm),
                                               "GET " + std::string(kVm), "GET " + std::string(kVm),
                                               "POST /subscriptions/sub-1/resourcegroups/rg/providers/"
                                               "Microsoft.Compute/virtualMachines/vm1/deallocate"}));
  // One status poll 60 s after "Creating".
  EXPECT_EQ(NowSecs() - start, 60);
  const auto nic = Bodies("PUT", kNic);
  ASSERT_EQ(nic.size(), 1u);
  // An interface made here never gets a public address.
  EXPECT_FALSE(nic[0]["properties"]["ipConfigurations"][0]["properties"].isMember("publicIPAddress"));
  EXPECT_EQ(nic[0]["properties"]["ipConfigurations"][0]["properties"]["subnet"]["id"].asString(),
            "/subscriptions/sub-1/resourceGroups/vrg/providers/Microsoft.Network/virtualNetworks/vnet/subnets/sn");
  EXPECT_EQ(nic[0]["tags"]["provider"].asString(), "5a1f3c2e-8b4d-4e6a-9c7f-2d1e0b3a4c5f");
  const auto vm = Bodies("PUT", kVm);
  ASSERT_EQ(vm.size(), 1u);
  Json::Value want;
  Json::Reader().parse(
      R"({"location":"westus","properties":{"hardwareProfile":{"vmSize":"Standard_D2s_v3"},"storageProfile":{)"
      R"("osDisk":{"osType":"Linux","caching":"","createOption":"Attach","name":"os","managedDisk":)"
      R"({"storageAccountType":"Premium_LRS","id":"disk-os"}},"dataDisks":[{"createOption":"Attach","diskSizeGB":64,)"
      R"("lun":1,"vhd":{"uri":"https://acct.blob.core.windows.net/vhds/d.vhd"}}]},"networkProfile":)"
      R"({"networkInterfaces":[{"id":"nic-id","properties":{"primary":true}}]}}})",
      want);
  EXPECT_EQ(vm[0], want);
}

TEST_F(CreateVMOpTest, EverySendFromAnImageCarriesANewPassword) {
  Json::Value puts(Json::arrayValue);
  puts.append(CloudRestFake::Answer(429, ""));
  puts.append(CloudRestFake::Answer(503, ""));
  puts.append(CloudRestFake::Answer(201, ""));
  ScriptNewVM(puts);
  util::misc::testing::LogCapture logs;
  auto op = std::make_shared<CreateVMOp>(Params(true));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const auto vm = Bodies("PUT", kVm);
  ASSERT_EQ(vm.size(), 3u);
  std::set<std::string> passwords;
  for (const auto& body : vm) {
    const Json::Value& profile = body["properties"]["osProfile"];
    EXPECT_EQ(profile["adminUsername"].asString(), "azureuser");
    EXPECT_EQ(profile["computerName"].asString(), "vm1");
    passwords.insert(profile["adminPassword"].asString());
    EXPECT_EQ(body["properties"]["storageProfile"]["osDisk"]["createOption"].asString(), "FromImage");
    EXPECT_EQ(body["properties"]["storageProfile"]["imageReference"]["offer"].asString(), "offer1");
    EXPECT_FALSE(body.isMember("plan"));
  }
  EXPECT_EQ(passwords.size(), 3u);
  for (const auto& password : passwords) EXPECT_EQ(logs.text().find(password), std::string::npos);
}

TEST_F(CreateVMOpTest, PasswordShapeAndFlag) {
  const std::string alphanum = "0123456789!@#$%&ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string p = CreateVMOp::GetAdminPassword();
    ASSERT_EQ(p.size(), 12u);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(p[0]))) << p;
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(p[1]))) << p;
    EXPECT_NE(std::string("!@#$%&").find(p[2]), std::string::npos) << p;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(p[3]))) << p;
    for (size_t k = 4; k < p.size(); ++k) EXPECT_NE(alphanum.find(p[k]), std::string::npos) << p;
    seen.insert(p);
  }
  EXPECT_EQ(seen.size(), 200u);
  gflags::FlagSaver saver;
  FLAGS_pellix_cloud_azure_convertor_vm_admin_password = "Given-1";
  EXPECT_EQ(CreateVMOp::GetAdminPassword(), "Given-1");
  EXPECT_EQ(CreateVMOp::GetAdminPassword(), "Given-1");
}

TEST_F(CreateVMOpTest, Endings) {
  struct Case {
    std::string name;
    Json::Value vm_get;
    Json::Value nic_get;
    bool fail_if_nic_exists;
    ErrorProto::Type want;
    std::string detail;
  } cases[] = {
      {"VM read fails", CloudRestFake::Answer(403, ""), CloudRestFake::Answer(404, ""), false,
       ErrorProto::kPermissionDenied, "Failed to get info for VM: vm1, with error: kPermissionDenied"},
      {"existing NIC refused", CloudRestFake::Answer(404, ""), CloudRestFake::Answer(200, R"({"name":"nic1"})"), true,
       ErrorProto::kAlreadyExists, "Network Interface already exists: nic1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("GET", kVm, c.vm_get));
    ASSERT_TRUE(fake_->Script("GET", kNic, c.nic_get));
    auto p = Params(false);
    p.fail_if_nic_exists = c.fail_if_nic_exists;
    auto op = std::make_shared<CreateVMOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want);
    EXPECT_EQ(op->error_detail(), c.detail);
    for (const auto& s : Seen()) EXPECT_EQ(s.rfind("PUT", 0), std::string::npos) << s;
  }
}

TEST_F(CreateVMOpTest, NetworkInterfaceAnswers) {
  struct Case {
    Json::Value answer;
    ErrorProto::Type want;
    bool has_result;
  } cases[] = {
      {CloudRestFake::Answer(201, R"({"id":"nic-id"})"), ErrorProto::kNoError, true},
      // Accepted without the interface: no error, no result.
      {CloudRestFake::Answer(202, ""), ErrorProto::kNoError, false},
      // Sent once: a 503 is not sent again.
      {CloudRestFake::Answer(503, ""), ErrorProto::kRetry, false},
      {CloudRestFake::Answer(200, ""), ErrorProto::kInvalidRequest, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer["status"].asInt());
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("PUT", kNic, c.answer));
    auto p = (*Params(false).network_interfaces)[0];
    p.base_params = Base();
    p.network_security_group_name = "nsg";
    p.network_security_group_resource_group = "srg";
    auto op = std::make_shared<CreateNetworkInterfaceOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->result() != nullptr, c.has_result);
    const auto body = Bodies("PUT", kNic);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0]["properties"]["ipConfigurations"][0]["properties"]["publicIPAddress"]["id"].asString(),
              "/subscriptions/sub-1/resourceGroups/vrg/providers/Microsoft.Network/publicIPAddresses/pip");
    EXPECT_EQ(body[0]["properties"]["networkSecurityGroup"]["id"].asString(),
              "/subscriptions/sub-1/resourceGroups/srg/providers/Microsoft.Network/networkSecurityGroups/nsg");
    EXPECT_EQ(body[0]["properties"]["enableAcceleratedNetworking"].asBool(), false);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
