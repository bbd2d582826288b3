// The Azure answers a whole cluster creation needs, scripted on the cloud
// REST fake, and a stub for the outside programs that records its argument
// vectors and exits with scripted codes.
#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TESTING_CLUSTER_SCRIPT_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TESTING_CLUSTER_SCRIPT_H_

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/common/testing/recording_stub.h"
#include "testing/cloud_rest/cloud_rest_fake.h"

namespace tarvex::pellix::cloud::azure::testing {

using tarvex::testing::CloudRestFake;

inline Json::Value Repeated(Json::Value answer) {
  answer["repeat"] = true;
  return answer;
}

inline Json::Value Header(const char* name, const std::string& value) {
  Json::Value h;
  h[name] = value;
  return h;
}

// Keys of a storage account: Base64 of "KEY1" and "KEY2".
constexpr char kStorageKeys[] =
    R"({"keys":[{"keyName":"key1","value":"S0VZMQ=="},{"keyName":"key2","value":"S0VZMg=="}]})";
constexpr char kSasToken[] = "sv=2020&sig=SAS-SECRET";

// A cluster "c1" of 'vms' VMs, two per resource group and one per storage
// account, in the VPN subnet "sn" of "vnet" in "vpnrg".
inline CloudClusterInfo ClusterInfo(int vms, const std::string& vhd_path) {
  CloudClusterInfo info;
  info.set_name("c1");
  info.set_physical_location("westus");
  info.set_type(CloudClusterInfo::kXLarge);
  info.set_num_vms(vms);
  std::string ips;
  for (int i = 0; i < vms; ++i) ips += (i ? "," : "") + ("10.0.0." + std::to_string(4 + i));
  info.set_vm_ip_addresses(ips);
  info.set_azure_vpn_resource_group_name("vpnrg");
  info.set_azure_vpn_virtual_network_name("vnet");
  info.set_azure_vpn_subnet_name("sn");
  info.set_azure_vhd_file_path(vhd_path);
  info.set_azure_vm_type("Standard_D8s_v3");
  info.set_azure_num_vms_per_storage_account(1);
  info.set_azure_num_vms_per_resource_group(2);
  info.set_storage_account_prefix("pre");
  info.set_use_managed_disks(true);
  info.set_ntp_servers("ntp1");
  info.set_dns_server("8.8.8.8");
  info.set_domain_name("corp.example");
  info.set_replication_factor(2);
  info.set_tarvex_cluster_name("tc1");
  info.set_host_name("host1");
  auto* target = info.mutable_external_target();
  target->set_storage_account_name("tgtacct");
  target->set_storage_container_name("tgtbucket");
  target->set_storage_access_key("TARGET-KEY-SECRET");
  target->set_target_name("tgt");
  return info;
}

inline std::string NicJson(const std::string& name, const std::string& ip) {
  return R"({"name":")" + name + R"(","properties":{"ipConfigurations":[{"properties":{"privateIPAddress":")" + ip +
         R"(","subnet":{"id":"/sn-id"}}}]}})";
}

// Scripts every Resource Manager and Blob service answer of a successful
// creation of 'info' (two VMs per resource group).
inline void ScriptCluster(CloudRestFake* fake, const CloudClusterInfo& info) {
  const std::string sub = "/subscriptions/sub-1";
  const std::string vnet = R"({"id":"/vnet","name":"vnet","properties":{"subnets":[{"id":"/sn-id","name":"sn",)"
                           R"("properties":{"addressPrefix":"10.0.0.0/24"}}]}})";
  fake->Script("GET", sub + "/providers/Microsoft.Network/networkInterfaces",
               Repeated(CloudRestFake::Answer(200, R"({"value":[]})")));
  fake->Script("GET", sub + "/resourceGroups/vpnrg/providers/Microsoft.Network/virtualNetworks/vnet",
               Repeated(CloudRestFake::Answer(200, vnet)));
  fake->Script("GET", sub + "/resourcegroups/vpnrg/providers/Microsoft.Network/virtualNetworks/vnet",
               Repeated(CloudRestFake::Answer(200, vnet)));
  const int groups = (info.num_vms() + 1) / 2;
  for (int g = 0; g < groups; ++g) {
    const std::string name = groups < 2 ? info.name() : info.name() + std::to_string(g);
    fake->Script("GET", sub + "/resourcegroups/" + name, Repeated(CloudRestFake::Answer(404, "")));
    fake->Script("PUT", sub + "/resourcegroups/" + name,
                 CloudRestFake::Answer(201, R"({"id":"/rg/)" + name + R"(","name":")" + name +
                                                R"(","location":"westus","properties":{"provisioningState":"Succeeded"}})"));
    std::string nics = R"({"value":[)";
    for (int k = 0; k < 2 && 2 * g + k < info.num_vms(); ++k) {
      const int vm = 2 * g + k;
      nics += (k ? "," : "") + NicJson("nic" + std::to_string(vm), "10.0.0." + std::to_string(4 + vm));
    }
    fake->Script("GET", sub + "/resourcegroups/" + name + "/providers/Microsoft.Network/networkInterfaces",
                 Repeated(CloudRestFake::Answer(200, nics + "]}")));
  }
  const std::string accounts = sub + "/resourceGroups/*/providers/Microsoft.Storage/storageAccounts/*";
  fake->Script("GET", accounts, Repeated(CloudRestFake::Answer(404, "")));
  fake->Script("PUT", accounts, Repeated(CloudRestFake::Answer(200, R"({"name":"acct"})")));
  fake->Script("POST", accounts + "/listKeys", Repeated(CloudRestFake::Answer(200, kStorageKeys)));
  fake->Script("POST", accounts + "/ListAccountSas",
               Repeated(CloudRestFake::Answer(200, std::string(R"({"accountSasToken":")") + kSasToken + R"("})")));
  fake->Script("PUT", accounts + "/blobServices/default/containers/tarvexcontainer",
               Repeated(CloudRestFake::Answer(201, R"({"id":"/c","name":"tarvexcontainer"})")));
  fake->Script("GET", "/*/", Repeated(CloudRestFake::Answer(200, R"(<?xml version="1.0"?><EnumerationResults>)"
                                                                 R"(<Containers></Containers></EnumerationResults>)")));
  fake->Script("PUT", "/*/tarvexcontainer/*",
               Repeated(CloudRestFake::Answer(202, "", Header("x-ms-copy-status", "success"))));
  const std::string deployments = sub + "/resourcegroups/*/providers/microsoft.resources/deployments/*";
  fake->Script("PUT", deployments,
               Repeated(CloudRestFake::Answer(201, "{}", Header("Azure-AsyncOperation", "https://" + fake->host() + "/a"))));
  fake->Script("GET", deployments,
               Repeated(CloudRestFake::Answer(200, R"({"name":"d","properties":{"provisioningState":"Succeeded"}})")));
}

// A program that appends its arguments, one per line and a "--" line after
// them, to <dir>/<name>.args and exits with the next number of
// <dir>/<name>.codes (the last one once they are used up, 0 when none).
using StubProgram = connectors::testing::RecordingStub;

}  // namespace tarvex::pellix::cloud::azure::testing

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TESTING_CLUSTER_SCRIPT_H_
