// VM creation on the cloud REST fake: adoption, interfaces first, image and
// disk bodies, fresh passwords per send, deallocation; and NIC creation.

#include "pellix/cloud/connectors/azure/ops/create_vm_op.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cctype>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/create_network_interface_op.h"
#include "pellix/cloud/connectors/azure/ops/run_command_op.h"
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
    ip.vnet_name = "vnet";
    ip.subnet_name = "sn";
    ip.resource_group_name = "vrg";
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
      // No caching set: none sent (an empty text is no value of Azure's).
      R"("osDisk":{"osType":"Linux","createOption":"Attach","name":"os","managedDisk":)"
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

// The provisioning state of the created VM decides; only "Creating" and
// "Updating" are polled again, a minute apart.
TEST_F(CreateVMOpTest, ProvisioningStates) {
  const std::string failed = R"({"name":"vm1","properties":{"provisioningState":"Failed"}})";
  struct Case {
    std::string name;
    std::vector<std::string> states;  // status bodies after the PUT
    ErrorProto::Type want;
    std::string detail_prefix;
    int64_t secs;
  } cases[] = {
      {"updating then succeeded",
       {R"({"name":"vm1","properties":{"provisioningState":"Creating"}})",
        R"({"name":"vm1","properties":{"provisioningState":"Updating"}})",
        R"({"name":"vm1","properties":{"provisioningState":"Succeeded"}})"},
       ErrorProto::kNoError, "", 120},
      {"failed", {failed}, ErrorProto::kCloudInternalError, "VM creation failed for VM name: vm1 response: ", 0},
      {"deleting", {R"({"name":"vm1","properties":{"provisioningState":"Deleting"}})"},
       ErrorProto::kCloudInternalError, "Unknown status for VM creation for VM name: vm1", 0},
      {"no state", {R"({"name":"vm1","properties":{}})"}, ErrorProto::kCloudInternalError,
       "Creation of VM failed: ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value gets(Json::arrayValue);
    gets.append(CloudRestFake::Answer(404, ""));
    for (const auto& body : c.states) gets.append(CloudRestFake::Answer(200, body));
    ASSERT_TRUE(fake_->Script("GET", kVm, gets));
    ASSERT_TRUE(fake_->Script("GET", kNic, CloudRestFake::Answer(404, "")));
    ASSERT_TRUE(fake_->Script("PUT", kNic, CloudRestFake::Answer(201, R"({"id":"nic-id"})")));
    ASSERT_TRUE(fake_->Script("PUT", kVm, CloudRestFake::Answer(201, "")));
    auto op = std::make_shared<CreateVMOp>(Params(false));
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail().rfind(c.detail_prefix, 0), 0u) << op->error_detail();
    EXPECT_EQ(NowSecs() - start, c.secs);
    int vm_gets = 0;
    for (const auto& s : Seen()) vm_gets += s.rfind("GET " + std::string(kVm), 0) == 0;
    EXPECT_EQ(vm_gets, 1 + static_cast<int>(c.states.size()));
  }
}

// The interface's PUT on its own: sent once, and the answer decides.
TEST_F(CreateVMOpTest, NetworkInterfaceAnswers) {
  const std::string conflict = R"({"error":{"code":"Conflict","message":"in use"}})";
  struct Case {
    std::string name;
    Json::Value answer;
    ErrorProto::Type want;
    bool has_result;
    std::string id_or_detail;  // the result's id, else a part of the detail
  } cases[] = {
      {"created", CloudRestFake::Answer(201, R"({"id":"nic-id"})"), ErrorProto::kNoError, true, "nic-id"},
      {"updated", CloudRestFake::Answer(200, R"({"id":"nic-id"})"), ErrorProto::kNoError, true, "nic-id"},
      {"no id", CloudRestFake::Answer(201, R"({"name":"nic1"})"), ErrorProto::kNoError, true, ""},
      // Accepted without the interface: no error, no result.
      {"accepted", CloudRestFake::Answer(202, ""), ErrorProto::kNoError, false, ""},
      {"no content", CloudRestFake::Answer(204, ""), ErrorProto::kNoError, false, ""},
      // Sent once: a 503 is not sent again.
      {"unavailable", CloudRestFake::Answer(503, ""), ErrorProto::kRetry, false, ""},
      {"conflict", CloudRestFake::Answer(409, conflict), ErrorProto::kAlreadyExists, false, conflict},
      {"empty", CloudRestFake::Answer(200, ""), ErrorProto::kInvalidRequest, false,
       "Got no response for a request sent to Azure."},
      {"not json", CloudRestFake::Answer(201, "<html>"), ErrorProto::kCloudInternalError, false,
       "Unable to parse authentication response."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("PUT", kNic, c.answer));
    auto p = (*Params(false).network_interfaces)[0];
    p.base_params = Base();
    p.network_security_group_name = "nsg";
    p.network_security_group_resource_group_name = "srg";
    auto op = std::make_shared<CreateNetworkInterfaceOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    ASSERT_EQ(op->result() != nullptr, c.has_result);
    if (c.has_result) {
      EXPECT_EQ(op->result()->id, c.id_or_detail);
    } else {
      EXPECT_NE(op->error_detail().find(c.id_or_detail), std::string::npos) << op->error_detail();
    }
    EXPECT_EQ(Seen(), (std::vector<std::string>{"PUT " + std::string(kNic) + "?api-version=2018-08-01"}));
    const auto body = Bodies("PUT", kNic);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0]["properties"]["ipConfigurations"][0]["properties"]["publicIPAddress"]["id"].asString(),
              "/subscriptions/sub-1/resourceGroups/vrg/providers/Microsoft.Network/publicIPAddresses/pip");
    EXPECT_EQ(body[0]["properties"]["networkSecurityGroup"]["id"].asString(),
              "/subscriptions/sub-1/resourceGroups/srg/providers/Microsoft.Network/networkSecurityGroups/nsg");
    EXPECT_EQ(body[0]["properties"]["enableAcceleratedNetworking"].asBool(), false);
  }
}

// What the body leaves out: a public address without a name, a security
// group without a name (even with its group), the list when it is empty;
// the flags are written also when false, and the one tag always.
TEST_F(CreateVMOpTest, NetworkInterfaceBodies) {
  struct Case {
    std::string name;
    std::function<void(AzureConnectorInterface::CreateNetworkInterfaceParams*)> change;
    std::string want;
  } cases[] = {
      {"no public address, no security group",
       [](auto* p) {
         (*p->ip_configurations)[0].public_ip_name.clear();
         (*p->ip_configurations)[0].primary = false;
         p->network_security_group_resource_group_name = "srg";
       },
       R"({"location":"westus","properties":{"ipConfigurations":[{"name":"ipc","properties":{"subnet":)"
       R"({"id":"/subscriptions/sub-1/resourceGroups/vrg/providers/Microsoft.Network/virtualNetworks/vnet/)"
       R"(subnets/sn"},"primary":false}}],"enableAcceleratedNetworking":false},)"
       R"("tags":{"provider":"5a1f3c2e-8b4d-4e6a-9c7f-2d1e0b3a4c5f"}})"},
      {"no IP configuration",
       [](auto* p) {
         p->ip_configurations->clear();
         p->enable_accelerated_networking = true;
       },
       R"({"location":"westus","properties":{"enableAcceleratedNetworking":true},)"
       R"("tags":{"provider":"5a1f3c2e-8b4d-4e6a-9c7f-2d1e0b3a4c5f"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("PUT", kNic, CloudRestFake::Answer(201, R"({"id":"nic-id"})")));
    auto p = (*Params(false).network_interfaces)[0];
    p.base_params = Base();
    c.change(&p);
    auto op = std::make_shared<CreateNetworkInterfaceOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    const auto requests = fake_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["body"].asString(), c.want);
  }
}

// A body that cannot be encoded (text that is not UTF-8) fails the op before
// it is sent: only the reads before it go out.
TEST_F(CreateVMOpTest, BodiesThatCannotBeEncodedAreNotSent) {
  const std::string bad = "west\xff" "us";
  struct Case {
    std::string name;
    std::function<std::shared_ptr<misc::BaseOp>()> make;
    std::string detail;
  } cases[] = {
      {"network interface",
       [&] {
         auto p = (*Params(false).network_interfaces)[0];
         p.base_params = Base();
         p.location = bad;
         return std::make_shared<CreateNetworkInterfaceOp>(std::move(p));
       },
       "Unable to encode the request body for: https://" + fake_->host() + kNic},
      {"VM",
       [&] {
         auto p = Params(false);
         p.network_interfaces->clear();
         p.location = bad;
         return std::make_shared<CreateVMOp>(std::move(p));
       },
       "Unable to encode the request body for: https://" + fake_->host() + kVm},
      {"run command",
       [&] {
         AzureConnectorInterface::RunCommandParams p;
         p.base_params = Base();
         p.resource_group_name = "rg";
         p.vm_name = "vm1";
         p.run_command_request = std::make_shared<RunCommandRequest>();
         p.run_command_request->set_commandid("RunShellScript");
         p.run_command_request->add_script("echo " + bad);
         return std::make_shared<RunCommandOp>(std::move(p));
       },
       "Unable to encode the run command request for VM: vm1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("GET", kVm, CloudRestFake::Answer(404, "")));
    auto op = c.make();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
    EXPECT_EQ(op->error_detail(), c.detail);
    for (const auto& s : Seen()) EXPECT_EQ(s.rfind("GET", 0), 0u) << s;
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
