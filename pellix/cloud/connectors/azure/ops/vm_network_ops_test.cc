// The VM, network and storage-account operations on the cloud REST fake.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/delete_network_interface_op.h"
#include "pellix/cloud/connectors/azure/ops/find_storage_key_op.h"
#include "pellix/cloud/connectors/azure/ops/get_availability_set_op.h"
#include "pellix/cloud/connectors/azure/ops/get_network_interface_op.h"
#include "pellix/cloud/connectors/azure/ops/get_vm_info_op.h"
#include "pellix/cloud/connectors/azure/ops/list_availability_sets_op.h"
#include "pellix/cloud/connectors/azure/ops/list_network_security_groups_op.h"
#include "pellix/cloud/connectors/azure/ops/list_storage_accounts_op.h"
#include "pellix/cloud/connectors/azure/ops/list_subnets_op.h"
#include "pellix/cloud/connectors/azure/ops/list_virtual_machines_op.h"
#include "pellix/cloud/connectors/azure/ops/list_virtual_networks_op.h"
#include "pellix/cloud/connectors/azure/ops/list_vm_options_op.h"
#include "pellix/cloud/connectors/azure/ops/power_off_vm_op.h"
#include "pellix/cloud/connectors/azure/ops/run_command_op.h"
#include "testing/base/log_capture.h"
#include "pellix/cloud/connectors/azure/ops/testing/arm_op_table.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

constexpr char kSub[] = "/subscriptions/sub-1";
constexpr char kRg[] = "/subscriptions/sub-1/resourceGroups/rg/providers/";

class VmNetworkOpsTest : public ArmOpTest {
 public:
  AzureConnectorInterface::ListEntityResults list_ =
      std::make_shared<std::vector<AzureConnectorInterface::ListEntityResult>>();
  std::shared_ptr<AzureConnectorInterface::ListEntityResult> key_ =
      std::make_shared<AzureConnectorInterface::ListEntityResult>();

  std::shared_ptr<RunCommandOp> NewRunCommand() {
    AzureConnectorInterface::RunCommandParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.vm_name = "vm1";
    p.run_command_request = std::make_shared<RunCommandRequest>();
    p.run_command_request->set_commandid("RunShellScript");
    p.run_command_request->add_script("#!/bin/sh");
    return std::make_shared<RunCommandOp>(std::move(p));
  }
};

// A list page of one element, with the fields the listings read.
// One page of a listing, as each resource type describes its entries.
std::string Page(const std::string& type) {
  if (type == "vmSizes") {
    return R"({"value":[{"name":"Standard_D2s_v3","numberOfCores":2,"memoryInMB":8192,"maxDataDiskCount":4}]})";
  }
  if (type == "subnets") return R"({"value":[{"id":"/x/id1","name":"n1"}]})";
  if (type == "storageAccounts") {
    return R"({"value":[{"id":"/x/id1","name":"n1","location":"westus","kind":"StorageV2"}]})";
  }
  return R"({"value":[{"id":"/x/id1","name":"n1","location":"westus"}]})";
}

std::vector<ArmOpTest::ArmRow> Rows() {
  using T = VmNetworkOpsTest;
  using A = ArmOpTest;
  const auto none = [](A*, CloudRestFake*) {};
  const auto list_of = [](A* t) { return static_cast<T*>(t)->list_; };
  std::vector<ArmOpTest::ArmRow> rows;
  rows.push_back({"GetNetworkInterface", none,
                  [](A* t) {
                    AzureConnectorInterface::GetNetworkInterfaceParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.network_interface_id = "nic1";
                    return std::make_shared<GetNetworkInterfaceOp>(std::move(p));
                  },
                  "GET", std::string(kRg) + "Microsoft.Network/networkInterfaces/nic1", "2018-08-01", "",
                  R"({"name":"nic1","properties":{"ipConfigurations":[{"name":"c"}]}})", "",
                  ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"DeleteNetworkInterface", none,
                  [](A* t) {
                    AzureConnectorInterface::DeleteNetworkInterfaceParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.network_interface_name = "nic1";
                    return std::make_shared<DeleteNetworkInterfaceOp>(std::move(p));
                  },
                  "DELETE",
                  std::string(kSub) + "/resourcegroups/rg/providers/microsoft.Network/networkInterfaces/nic1",
                  "2018-11-01", "", "", "", ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true,
                  Wait::kLocation});
  rows.push_back({"PowerOffVM", none,
                  [](A* t) {
                    AzureConnectorInterface::PowerOffVMParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.vm_name = "vm1";
                    return std::make_shared<PowerOffVMOp>(std::move(p));
                  },
                  "POST",
                  std::string(kSub) + "/resourcegroups/rg/providers/Microsoft.Compute/virtualMachines/vm1/deallocate",
                  "2017-03-30", "", "", "", ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true,
                  Wait::kLocation});
  rows.push_back({"GetAvailabilitySet", none,
                  [](A* t) {
                    AzureConnectorInterface::GetAvailabilitySetParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.availability_set_name = "as1";
                    return std::make_shared<GetAvailabilitySetOp>(std::move(p));
                  },
                  "GET", std::string(kRg) + "Microsoft.Compute/availabilitySets/as1", "2020-06-01", "",
                  R"({"name":"as1","properties":{"platformFaultDomainCount":3}})", "", ErrorProto::kNonExistent,
                  ErrorProto::kAlreadyExists, false, Wait::kNone});
  rows.push_back({"ListVMOptions", none,
                  [list_of](A* t) {
                    AzureConnectorInterface::ListVMOptionsParams p;
                    p.base_params = t->Base();
                    p.location = "westus2";
                    p.result = list_of(t);
                    return std::make_shared<ListVMOptionsOp>(std::move(p));
                  },
                  "GET", std::string(kSub) + "/providers/Microsoft.Compute/locations/westus2/vmSizes", "2016-03-30",
                  "", Page("vmSizes"), "", ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"ListVirtualNetworks", none,
                  [list_of](A* t) {
                    AzureConnectorInterface::ListVirtualNetworksParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.result = list_of(t);
                    return std::make_shared<ListVirtualNetworksOp>(std::move(p));
                  },
                  "GET", std::string(kRg) + "Microsoft.Network/virtualnetworks", "2018-11-01", "", Page("virtualNetworks"), "",
                  ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"ListSubnets", none,
                  [list_of](A* t) {
                    AzureConnectorInterface::ListSubnetsParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.virtual_network_name = "vnet1";
                    p.result = list_of(t);
                    return std::make_shared<ListSubnetsOp>(std::move(p));
                  },
                  "GET", std::string(kRg) + "Microsoft.Network/virtualnetworks/vnet1/subnets", "2018-11-01", "",
                  Page("subnets"), "", ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"ListNetworkSecurityGroups", none,
                  [list_of](A* t) {
                    AzureConnectorInterface::ListNetworkSecurityGroupsParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.result = list_of(t);
                    return std::make_shared<ListNetworkSecurityGroupsOp>(std::move(p));
                  },
                  "GET", std::string(kRg) + "Microsoft.Network/networkSecurityGroups", "2018-11-01", "", Page("networkSecurityGroups"),
                  "", ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"ListStorageAccountsOfSubscription", none,
                  [list_of](A* t) {
                    AzureConnectorInterface::ListStorageAccountsParams p;
                    p.base_params = t->Base();
                    p.result = list_of(t);
                    return std::make_shared<ListStorageAccountsOp>(std::move(p));
                  },
                  "GET", std::string(kSub) + "/providers/Microsoft.Storage/storageAccounts", "2018-07-01", "",
                  Page("storageAccounts"), "", ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"ListAvailabilitySets", none,
                  [list_of](A* t) {
                    AzureConnectorInterface::ListAvailabilitySetsParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.result = list_of(t);
                    return std::make_shared<ListAvailabilitySetsOp>(std::move(p));
                  },
                  "GET", std::string(kRg) + "Microsoft.Compute/availabilitySets", "2020-06-01", "", Page("availabilitySets"), "",
                  ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"FindStorageKey", none,
                  [](A* t) {
                    AzureConnectorInterface::ListStorageKeyParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.storage_account_name = "acct";
                    p.result = static_cast<T*>(t)->key_;
                    return std::make_shared<FindStorageKeyOp>(std::move(p));
                  },
                  "POST", std::string(kRg) + "Microsoft.Storage/storageAccounts/acct/listKeys", "2018-07-01", "",
                  R"({"keys":[{"keyName":"key1","value":"SECRET1"},{"keyName":"key2","value":"SECRET2"}]})", "",
                  ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"RunCommand", none,
                  [](A* t) { return static_cast<T*>(t)->NewRunCommand(); },
                  "POST",
                  std::string(kSub) + "/resourcegroups/rg/providers/Microsoft.Compute/virtualMachines/vm1/runcommand",
                  "2017-03-30",
                  R"({"commandId":"RunShellScript","script":["#!/bin/sh",)"
                  R"("echo \"Tarvex script completed successfully.\""]})",
                  "", "", ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kLocation,
                  R"({"value":[{"message":"Tarvex script completed successfully.\n"}]})"});
  return rows;
}

TEST_F(VmNetworkOpsTest, RequestAndOutcomeTable) { RunArmTable(Rows()); }

TEST_F(VmNetworkOpsTest, ListingEntriesAndPages) {
  const std::string base = std::string(kRg) + "Microsoft.Network/virtualnetworks";
  Json::Value first(Json::arrayValue);
  first.append(CloudRestFake::Answer(200, R"({"value":[{"id":"i1","name":"a","location":"l1"}],"nextLink":")" +
                                              Url("/page/2?api-version=2018-11-01") + R"("})"));
  ASSERT_TRUE(fake_->Script("GET", base, first));
  ASSERT_TRUE(fake_->Script("GET", "/page/2",
                            CloudRestFake::Answer(200, R"({"value":[{"id":"i2","name":"b"}],"nextLink":")" +
                                                           Url("/page/3") + R"("})")));
  // Three pages; the last one empty of entries.
  ASSERT_TRUE(fake_->Script("GET", "/page/3", CloudRestFake::Answer(200, R"({"value":[]})")));
  AzureConnectorInterface::ListVirtualNetworksParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.result = list_;
  auto op = std::make_shared<ListVirtualNetworksOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  ASSERT_EQ(list_->size(), 2u);
  EXPECT_EQ((*list_)[0].name, "a");
  EXPECT_EQ((*list_)[0].location, "l1");
  EXPECT_EQ((*list_)[1].id, "i2");
  EXPECT_EQ(Seen(), (std::vector<std::string>{"GET " + base + "?api-version=2018-11-01",
                                              "GET /page/2?api-version=2018-11-01", "GET /page/3"}));
}

TEST_F(VmNetworkOpsTest, ListingRefusesForeignNextLinks) {
  const std::string base = std::string(kRg) + "Microsoft.Network/networkSecurityGroups";
  ASSERT_TRUE(fake_->Script(
      "GET", base, CloudRestFake::Answer(200, R"({"value":[],"nextLink":"https://elsewhere.example/p"})")));
  AzureConnectorInterface::ListNetworkSecurityGroupsParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.result = list_;
  auto op = std::make_shared<ListNetworkSecurityGroupsOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
  EXPECT_EQ(Seen().size(), 1u);
}

// Each listing names the URL of every page it asks for, at its own
// verbosity: availability sets at 1, storage accounts at 2.
TEST_F(VmNetworkOpsTest, ListingsLogTheirPageUrls) {
  const std::string sets = std::string(kRg) + "Microsoft.Compute/availabilitySets";
  const std::string accounts = std::string(kRg) + "Microsoft.Storage/storageAccounts";
  gflags::FlagSaver saver;
  for (const int v : {1, 2}) {
    SCOPED_TRACE(v);
    FLAGS_v = v;
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("GET", sets, CloudRestFake::Answer(200, R"({"value":[{"name":"as1"}]})")));
    ASSERT_TRUE(fake_->Script("GET", accounts, CloudRestFake::Answer(200, R"({"value":[]})")));
    util::misc::testing::LogCapture logs;
    AzureConnectorInterface::ListAvailabilitySetsParams a;
    a.base_params = Base();
    a.resource_group_name = "rg";
    a.result = list_;
    auto sets_op = std::make_shared<ListAvailabilitySetsOp>(std::move(a));
    ASSERT_TRUE(RunToEnd(sets_op));
    AzureConnectorInterface::ListStorageAccountsParams s;
    s.base_params = Base();
    s.resource_group_name = "rg";
    s.result = list_;
    auto accounts_op = std::make_shared<ListStorageAccountsOp>(std::move(s));
    ASSERT_TRUE(RunToEnd(accounts_op));
    const std::string text = logs.text();
    EXPECT_NE(text.find("Fetching availability sets info using url: " + Url(sets) + "?api-version=2020-06-01"),
              std::string::npos);
    EXPECT_NE(text.find("Number of availability sets received: 1"), std::string::npos);
    EXPECT_EQ(text.find("Fetching storage accounts info using url: " + Url(accounts) + "?api-version=2018-07-01") !=
                  std::string::npos,
              v >= 2);
    EXPECT_EQ(text.find("Number of storage accounts received: 0") != std::string::npos, v >= 2);
  }
}

// Only 200 and 204 end a deletion at once; a 202 must say where to poll.
TEST_F(VmNetworkOpsTest, NetworkInterfaceDeletionEndings) {
  const std::string path = std::string(kSub) + "/resourcegroups/rg/providers/microsoft.Network/networkInterfaces/nic1";
  const struct {
    const char* name;
    Json::Value answer;
    ErrorProto::Type want;
    std::string detail;
  } cases[] = {
      {"204", CloudRestFake::Answer(204, ""), ErrorProto::kNoError, ""},
      {"202 without Location", CloudRestFake::Answer(202, ""), ErrorProto::kCloudInternalError,
       "Unable to find location header in the response."},
      {"201", CloudRestFake::Answer(201, "{}"), ErrorProto::kCloudInternalError,
       "Unable to complete the task. RPC status: 201,  Azure response: {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    progress_.clear();
    ASSERT_TRUE(fake_->Script("DELETE", path, c.answer));
    AzureConnectorInterface::DeleteNetworkInterfaceParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.network_interface_name = "nic1";
    auto op = std::make_shared<DeleteNetworkInterfaceOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(Seen(), std::vector<std::string>{"DELETE " + path + "?api-version=2018-11-01"});
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_[0], "Deleting the network interface: nic1");
  }
}

TEST_F(VmNetworkOpsTest, StorageAccountKindsAndStackVersion) {
  UseContext(kAzureStackCommercial);
  const std::string path = "/reg.hub.example" + std::string(kRg) + "Microsoft.Storage/storageAccounts";
  ASSERT_TRUE(fake_->Script(
      "GET", path,
      CloudRestFake::Answer(200, R"({"value":[{"name":"a","kind":"FileStorage"},{"name":"b","kind":"BlockBlobStorage"},)"
                                 R"({"name":"c","kind":"Storage"},{"name":"d","kind":"storagev2"},{"name":"e"}]})")));
  AzureConnectorInterface::ListStorageAccountsParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.result = list_;
  auto op = std::make_shared<ListStorageAccountsOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  ASSERT_EQ(list_->size(), 2u);
  EXPECT_EQ((*list_)[0].name, "b");
  EXPECT_EQ((*list_)[1].name, "c");
  EXPECT_EQ(Seen(), std::vector<std::string>{"GET " + path + "?api-version=2017-10-01"});
}

TEST_F(VmNetworkOpsTest, VMSizesBecomeEntries) {
  ASSERT_TRUE(fake_->Script(
      "GET", std::string(kSub) + "/providers/Microsoft.Compute/locations/westus2/vmSizes",
      CloudRestFake::Answer(200, R"({"value":[{"name":"Standard_D2s_v3","numberOfCores":2,"memoryInMB":8192,)"
                                 R"("maxDataDiskCount":4}]})")));
  AzureConnectorInterface::ListVMOptionsParams p;
  p.base_params = Base();
  p.location = "westus2";
  p.result = list_;
  auto op = std::make_shared<ListVMOptionsOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  ASSERT_EQ(list_->size(), 1u);
  const auto& e = (*list_)[0];
  EXPECT_EQ(e.id, "Standard_D2s_v3-westus2");
  EXPECT_EQ(e.number_of_cores, 2);
  EXPECT_EQ(e.memory_in_mb, 8192);
  EXPECT_EQ(e.max_data_disk_count, 4);
  EXPECT_EQ(e.location, "");
}

TEST_F(VmNetworkOpsTest, StorageKeyNeedsExactlyTwoKeys) {
  const std::string path = std::string(kRg) + "Microsoft.Storage/storageAccounts/acct/listKeys";
  struct Case {
    std::string body;
    ErrorProto::Type want;
  } cases[] = {
      {R"({"keys":[{"value":"SECRET1"}]})", ErrorProto::kCloudInternalError},
      {R"({"keys":[{"value":"SECRET1"},{"value":"SECRET2"},{"value":"SECRET3"}]})", ErrorProto::kCloudInternalError},
      {R"({"keys":[{"keyName":"k1"},{"value":"SECRET2"}]})", ErrorProto::kCloudInternalError},
      {R"({"keys":[{"value":"SECRET1"},{"value":"SECRET2"}]})", ErrorProto::kNoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(fake_->Reset());
    *key_ = AzureConnectorInterface::ListEntityResult();
    ASSERT_TRUE(fake_->Script("POST", path, CloudRestFake::Answer(200, c.body)));
    util::misc::testing::LogCapture logs;
    AzureConnectorInterface::ListStorageKeyParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.storage_account_name = "acct";
    p.result = key_;
    auto op = std::make_shared<FindStorageKeyOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want);
    if (c.want == ErrorProto::kNoError) {
      EXPECT_EQ(key_->name, "SECRET1");
      EXPECT_EQ(key_->id, "acct/k/SECRET1");
    } else {
      EXPECT_EQ(op->error_detail(), "Did not find two keys for the storage account.");
      EXPECT_EQ(key_->name, "");
    }
    EXPECT_EQ(logs.text().find("SECRET"), std::string::npos);
  }
}

TEST_F(VmNetworkOpsTest, VMInfoJoinsDisksAndInterfaces) {
  const std::string vm = std::string(kRg) + "Microsoft.Compute/virtualMachines/vm1";
  ASSERT_TRUE(fake_->Script(
      "GET", vm,
      CloudRestFake::Answer(
          200,
          R"({"name":"vm1","properties":{"vmId":"1234","storageProfile":{"osDisk":{"osType":"Linux","name":"os",)"
          R"("managedDisk":{"id":"/subscriptions/sub-1/resourceGroups/rg2/providers/Microsoft.Compute/disks/os"}},)"
          R"("dataDisks":[{"lun":1,"name":"data","managedDisk":{"id":)"
          R"("/subscriptions/sub-1/resourceGroups/rg2/providers/Microsoft.Compute/disks/data"}}]},)"
          R"("networkProfile":{"networkInterfaces":[{"id":)"
          R"("/subscriptions/sub-1/resourceGroups/rg3/providers/Microsoft.Network/networkInterfaces/nic1"}]}}})")));
  const std::string disks = "/subscriptions/sub-1/resourceGroups/rg2/providers/Microsoft.Compute/disks/";
  ASSERT_TRUE(fake_->Script("GET", disks + "os", CloudRestFake::Answer(200, R"({"name":"os","properties":{"diskSizeGB":30}})")));
  ASSERT_TRUE(fake_->Script("GET", disks + "data", CloudRestFake::Answer(200, R"({"name":"data"})")));
  ASSERT_TRUE(fake_->Script("GET", "/subscriptions/sub-1/resourceGroups/rg3/providers/Microsoft.Network/networkInterfaces/nic1",
                            CloudRestFake::Answer(200, R"({"name":"nic1","properties":{"macAddress":"00-11"}})")));
  AzureConnectorInterface::GetVMInfoParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.vm_name = "vm1";
  auto op = std::make_shared<GetVMInfoOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  ASSERT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const VMInfo& info = *op->result();
  ASSERT_EQ(info.disk_info_vec_size(), 2);
  EXPECT_TRUE(info.disk_info_vec(0).is_bootable());
  EXPECT_EQ(info.disk_info_vec(0).os_type(), "Linux");
  EXPECT_EQ(info.disk_info_vec(0).managed_disk_info().properties().disk_size_bytes(), int64_t{30} << 30);
  EXPECT_EQ(info.disk_info_vec(1).lun(), 1);
  EXPECT_EQ(info.disk_info_vec(1).managed_disk_info().name(), "data");
  ASSERT_EQ(info.properties().network_interfaces_size(), 1);
  EXPECT_EQ(info.properties().network_interfaces(0).properties().mac_address(), "00-11");
  EXPECT_EQ(Seen().size(), 4u);
}

TEST_F(VmNetworkOpsTest, VMInfoEndings) {
  const std::string vm = std::string(kRg) + "Microsoft.Compute/virtualMachines/vm1";
  struct Case {
    std::string name;
    std::string body;
    ErrorProto::Type want;
    std::string detail;
  } cases[] = {
      {"bad disk id",
       R"({"properties":{"storageProfile":{"osDisk":{"managedDisk":{"id":"/subscriptions/s/disks/x"}}}}})",
       ErrorProto::kInvalidRequest, "Received invalid disk id: /subscriptions/s/disks/x  while fetching VM info."},
      {"missing disk",
       R"({"properties":{"storageProfile":{"osDisk":{"managedDisk":{"id":)"
       R"("/subscriptions/s/RESOURCEGROUPS/rg/providers/Microsoft.Compute/disks/gone"}}}}})",
       ErrorProto::kNonExistent, "Failed to get disk info with error: kNonExistent"},
      {"blob disks need no lookup",
       R"({"properties":{"storageProfile":{"osDisk":{"vhd":{"uri":"https://acct.blob.core.windows.net/vhds/os.vhd"}}}}})",
       ErrorProto::kNoError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("GET", vm, CloudRestFake::Answer(200, c.body)));
    AzureConnectorInterface::GetVMInfoParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.vm_name = "vm1";
    auto op = std::make_shared<GetVMInfoOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want);
    EXPECT_EQ(op->error_detail(), c.detail);
    if (c.want == ErrorProto::kNoError) {
      const auto& blob = op->result()->disk_info_vec(0).blob_info();
      EXPECT_EQ(blob.storage_account(), "acct");
      EXPECT_EQ(blob.storage_container(), "vhds");
      EXPECT_EQ(blob.blob_name(), "os.vhd");
    }
  }
}

TEST_F(VmNetworkOpsTest, VMListingReadsEachFirstInterface) {
  const std::string vms = std::string(kRg) + "Microsoft.Compute/virtualMachines";
  const auto vm = [](const std::string& name, const std::string& nic, const std::string& os) {
    return R"({"id":"/v/)" + name + R"(","name":")" + name + R"(","properties":{"vmId":"9",)"
           R"("storageProfile":{"osDisk":{"osType":")" + os + R"(","diskSizeGB":30},"dataDisks":[{"diskSizeGB":10},)"
           R"({"diskSizeGB":5},{}]},"networkProfile":{"networkInterfaces":[{"id":"/nics/)" + nic +
           R"("},{"id":"/nics/other"}]}},"tags":{"t":"1"}})";
  };
  ASSERT_TRUE(fake_->Script("GET", vms,
                            CloudRestFake::Answer(200, R"({"value":[)" + vm("vm1", "a", "Linux") + "," +
                                                           vm("vm2", "b", "Windows") + R"(],"nextLink":")" +
                                                           Url("/vms/2") + R"("})")));
  ASSERT_TRUE(fake_->Script("GET", "/vms/2", CloudRestFake::Answer(200, R"({"value":[)" + vm("vm3", "c", "x") + "]}")));
  Json::Value a(Json::arrayValue);
  a.append(CloudRestFake::Answer(200, R"({"properties":{"ipConfigurations":[{"properties":{"privateIPAddress":"10.0.0.1"}},)"
                                      R"({"properties":{"privateIPAddress":"10.0.0.2"}}]}})"));
  ASSERT_TRUE(fake_->Script("GET", "/nics/a", a));
  ASSERT_TRUE(fake_->Script("GET", "/nics/b", CloudRestFake::Answer(200, R"({"properties":{"ipConfigurations":[{}]}})")));
  ASSERT_TRUE(fake_->Script("GET", "/nics/c", CloudRestFake::Answer(404, "")));
  AzureConnectorInterface::ListVirtualMachinesParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.result = list_;
  auto op = std::make_shared<ListVirtualMachinesOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  ASSERT_EQ(list_->size(), 3u);
  EXPECT_EQ((*list_)[0].id, "/v/vm19");
  EXPECT_EQ((*list_)[0].private_ips, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ((*list_)[0].os_type, 0);
  EXPECT_EQ((*list_)[0].os_disk_size_gb, 30);
  EXPECT_EQ((*list_)[0].data_disks_size_gb, 15);
  EXPECT_EQ((*list_)[0].tags.at("t"), "1");
  EXPECT_EQ((*list_)[1].os_type, 1);
  EXPECT_TRUE((*list_)[1].private_ips.empty());
  EXPECT_EQ((*list_)[2].os_type, 2);
  EXPECT_TRUE((*list_)[2].private_ips.empty());
  int others = 0;
  for (const auto& s : Seen()) others += s.find("/nics/other") != std::string::npos;
  EXPECT_EQ(others, 0);
}

TEST_F(VmNetworkOpsTest, NamedVMMissingIsAnEmptyListing) {
  ASSERT_TRUE(fake_->Script("GET", std::string(kRg) + "Microsoft.Compute/virtualMachines/vm9",
                            CloudRestFake::Answer(404, "")));
  AzureConnectorInterface::ListVirtualMachinesParams p;
  p.base_params = Base();
  p.resource_group_name = "rg";
  p.vm_name = "vm9";
  p.result = list_;
  auto op = std::make_shared<ListVirtualMachinesOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError);
  EXPECT_TRUE(list_->empty());
}

class RunCommandOpTest : public VmNetworkOpsTest {
 protected:
  const std::string path_ =
      std::string(kSub) + "/resourcegroups/rg/providers/Microsoft.Compute/virtualMachines/vm1/runcommand";
  static Json::Value Accepted(const std::string& location) {
    Json::Value h;
    h["Location"] = location;
    return CloudRestFake::Answer(202, "", h);
  }
  size_t Posts() {
    size_t n = 0;
    for (const auto& r : fake_->Requests()) n += r["method"].asString() == "POST";
    return n;
  }
};

TEST_F(RunCommandOpTest, Endings) {
  const std::string conflict =
      R"({"error":{"code":"Conflict","message":"Run command extension execution is in progress. Please wait for )"
      R"(completion before invoking a run command."}})";
  struct Case {
    std::string name;
    std::vector<Json::Value> posts;
    std::string output;  // final poll body, when the command is followed
    ErrorProto::Type want;
    std::string detail;
    int64_t secs;
  } cases[] = {
      {"200 ends at once", {CloudRestFake::Answer(200, "")}, "", ErrorProto::kNoError, "", 0},
      {"exact conflict waits 30 s each",
       {CloudRestFake::Answer(409, conflict), CloudRestFake::Answer(409, conflict), CloudRestFake::Answer(200, "")},
       "", ErrorProto::kNoError, "", 60},
      {"other conflict ends", {CloudRestFake::Answer(409, R"({"error":{"message":"busy"}})")}, "",
       ErrorProto::kAlreadyExists, "", 0},
      {"202 without location", {CloudRestFake::Answer(202, "")}, "", ErrorProto::kCloudInternalError,
       "Unable to find location header in the response.", 0},
      {"marker without error", {Accepted("")}, R"({"value":[{"message":"Tarvex script completed successfully."}]})",
       ErrorProto::kNoError, "", 30},
      {"no marker", {Accepted("")}, R"({"value":[{"message":"it broke"}]})", ErrorProto::kCloudInternalError,
       "The script execution failed with error: it broke", 30},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value posts(Json::arrayValue);
    for (auto& a : c.posts) {
      if (a["headers"].isMember("Location")) a["headers"]["Location"] = Url("/cmd/1");
      posts.append(a);
    }
    ASSERT_TRUE(fake_->Script("POST", path_, posts));
    if (!c.output.empty()) {
      ASSERT_TRUE(fake_->Script("GET", "/cmd/1", CloudRestFake::Answer(200, c.output)));
    }
    auto op = NewRunCommand();
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    if (!c.detail.empty()) {
      EXPECT_EQ(op->error_detail(), c.detail);
    }
    EXPECT_EQ(NowSecs() - start, c.secs);
    EXPECT_EQ(Posts(), c.posts.size());
  }
}

// A refused run whose body is no JSON object logs that it could not be read;
// either way the op ends with the refusal's own type, and only a 409 with
// the exact conflict text waits.
TEST_F(RunCommandOpTest, RefusalBodies) {
  const struct {
    const char* name;
    int status;
    std::string body;
    ErrorProto::Type want;
    bool unreadable;
  } cases[] = {
      {"empty body", 400, "", ErrorProto::kPermissionDenied, true},
      {"not JSON", 403, "<Error/>", ErrorProto::kPermissionDenied, true},
      {"a JSON list", 409, "[1]", ErrorProto::kAlreadyExists, true},
      {"an object without error", 409, R"({"message":"x"})", ErrorProto::kAlreadyExists, false},
      {"conflict text with another case", 409,
       R"({"error":{"message":"run command extension execution is in progress. Please wait for )"
       R"(completion before invoking a run command."}})",
       ErrorProto::kAlreadyExists, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("POST", path_, CloudRestFake::Answer(c.status, c.body)));
    tarvex::testing::LogCapture log;
    auto op = NewRunCommand();
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(NowSecs() - start, 0);
    EXPECT_EQ(Posts(), 1u);
    EXPECT_EQ(log.text().find("Coudn't parse the azure response.") != std::string::npos, c.unreadable);
  }
}

// Azure names the run's status URL: the result is read from its final
// status body (properties.output.value), and the script's failure text, or
// why the run itself failed, reaches the caller.
TEST_F(RunCommandOpTest, ResultFromTheStatusUrl) {
  const std::string status_path = "/subscriptions/sub-1/providers/Microsoft.Compute/locations/westus/operations/rc1";
  const auto output = [](const std::string& message) {
    Json::Value entry;
    entry["code"] = "ProvisioningState/succeeded";
    entry["message"] = message;
    Json::Value body;
    body["status"] = "Succeeded";
    body["properties"]["output"]["value"].append(entry);
    return Json::writeString(Json::StreamWriterBuilder(), body);
  };
  struct Case {
    std::string name;
    std::vector<std::string> polls;
    ErrorProto::Type want;
    std::string detail;
    std::string output;
  } cases[] = {
      {"succeeded with the marker",
       {R"({"status":"InProgress"})", output("[stdout]\nall fine\nTarvex script completed successfully.\n")},
       ErrorProto::kNoError, "", "[stdout]\nall fine\nTarvex script completed successfully.\n"},
      {"script failed",
       {output("[stdout]\n\n[stderr]\nmkfs: no space left on device\n")},
       ErrorProto::kCloudInternalError,
       "The script execution failed with error: [stdout]\n\n[stderr]\nmkfs: no space left on device\n",
       "[stdout]\n\n[stderr]\nmkfs: no space left on device\n"},
      {"run failed", {R"({"status":"Failed","error":{"code":"VMAgentStatusCommunicationError","message":"agent down"}})"},
       ErrorProto::kCloudInternalError, "The script execution failed with error: agent down", ""},
      {"run canceled", {R"({"status":"Canceled"})"}, ErrorProto::kCloudInternalError,
       "The script execution failed with error: Canceled", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value h;
    h["Azure-AsyncOperation"] = Url(status_path + "?api-version=2017-03-30");
    h["Location"] = Url("/never");
    ASSERT_TRUE(fake_->Script("POST", path_, CloudRestFake::Answer(202, "", h)));
    Json::Value polls(Json::arrayValue);
    for (const auto& p : c.polls) polls.append(CloudRestFake::Answer(200, p));
    ASSERT_TRUE(fake_->Script("GET", status_path, polls));
    auto op = NewRunCommand();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(op->output(), c.output);
    EXPECT_EQ(Posts(), 1u);
    for (const auto& r : fake_->Requests()) EXPECT_NE(r["path"].asString(), "/never");
  }
}

TEST_F(RunCommandOpTest, ErrorOutputRunsTenTimesThenFails) {
  Json::Value h;
  h["Location"] = Url("/cmd/1");
  ASSERT_TRUE(fake_->Script("POST", path_, Repeat(CloudRestFake::Answer(202, "", h))));
  ASSERT_TRUE(fake_->Script(
      "GET", "/cmd/1",
      Repeat(CloudRestFake::Answer(
          200, R"({"value":[{"message":"ERROR: disk full\nTarvex script completed successfully."}]})"))));
  auto op = NewRunCommand();
  const int64_t start = NowSecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kCloudInternalError);
  EXPECT_EQ(op->error_detail(),
            "The script execution failed with error: ERROR: disk full\nTarvex script completed successfully.");
  // Ten runs; each waits 30 s for its status; nine pauses between them:
  // 5, 8, 16 and then 30 s.
  EXPECT_EQ(Posts(), 10u);
  EXPECT_EQ(NowSecs() - start, 10 * 30 + 5 + 8 + 16 + 6 * 30);
  // The request keeps one marker line however often it is sent.
  const Json::Value reqs = fake_->Requests();
  for (const auto& r : reqs) {
    if (r["method"].asString() != "POST") continue;
    Json::Value body;
    Json::Reader().parse(r["body"].asString(), body);
    EXPECT_EQ(body["script"].size(), 2u);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
