// The node-agent bodies on the wire: what is always written and what only
// when set, null against [], sorted maps, records held by value, the keys
// spelled unlike their fields; decoding in other letter case, unknown keys,
// null and wrong types; the text forms; and the secret fields.
#include <gtest/gtest.h>

#include <functional>

#include "configs/cluster_config.pb.h"
#include "pellix/base/packages.pb.h"
#include "pellix/server/common/cluster.rec.h"
#include "pellix/server/common/disks.rec.h"
#include "pellix/server/common/hosts.rec.h"
#include "pellix/server/common/ipmi.rec.h"
#include "pellix/server/common/network.rec.h"
#include "pellix/server/common/nfs_shares.rec.h"
#include "pellix/server/common/op_error.h"
#include "pellix/server/common/op_error.rec.h"
#include "pellix/server/common/packages.rec.h"
#include "pellix/server/common/security.rec.h"
#include "pellix/server/common/services.rec.h"
#include "pellix/server/common/snapshots.rec.h"
#include "pellix/server/common/status.rec.h"
#include "util/record/json.h"
#include "util/record/query.h"
#include "util/record/text.h"

namespace pellix::server::common {
namespace {

// Encodes v as the wire JSON, secrets included. A failed encoding fails the running test with the
// encoder's message, and the text so far still goes back, so the comparison in the caller runs
// too.
template <class T>
std::string J(const T& v) {
  std::string out, err;
  EXPECT_TRUE(record::ToJson(v, &out, &err)) << err;
  return out;
}

// Each row is a description, a function that builds a record and returns its JSON, and the exact
// text wanted. The comparison is by character, so key order and left-out keys count as much as
// values. Rows on long records cut out the part that matters; a key added inside such a part
// changes the text, one outside it does not.
TEST(BodiesTest, GoldenJson) {
  struct Case {
    const char* what;
    std::function<std::string()> json;
    const char* want;
  } cases[] = {
      {"cloud create, nothing given: ipPreference and encryptMode null, no apps subnet",
       [] { return J(CloudClusterCreateReq{}); },
       R"({"nodeIps":null,"clusterName":"","ntpServers":null,"dnsServers":null,"domainNames":null,)"
       R"("clusterGateway":"","clusterSubnetCidrLen":"","enableSoftwareEncryption":false,"rotationalPolicy":0,)"
       R"("metadataFaultTolerance":0,"clusterPartitionHostname":"","ipPreference":null,"clusterSize":"",)"
       R"("encryptMode":null})"},
      {"cloud create: a set but empty list is [], the mode a number",
       [] {
         CloudClusterCreateReq r;
         // Empty() gives a list that is set but has no entries, which is written as []. The
         // untouched ntpServers of the row above is null.
         r.NtpServers = record::Slice<std::string>::Empty();
         // The appsSubnet key shows up only because the address is set; the empty request above
         // has no such key.
         r.AppsSubnetIp = "10.1.0.0";
         r.IpPreference = 2;
         // The encoder writes the mode as its number, 1 for kGCM, while the decoding test reads
         // the same key by name.
         r.AesEncryptionMode = AESEncryptorMode::kGCM;
         std::string j = J(r);
         // 18 characters from the ntpServers key reach past the comma and two characters into the
         // next key, which is why the first piece of the wanted text breaks off there. The second
         // piece runs from clusterSubnetCidrLen to the end.
         return j.substr(j.find("\"ntpServers\""), 18) + " " + j.substr(j.find("\"clusterSubnetCidrLen\""));
       },
       R"("ntpServers":[],"d "clusterSubnetCidrLen":"","appsSubnet":"10.1.0.0","enableSoftwareEncryption":false,)"
       R"("rotationalPolicy":0,"metadataFaultTolerance":0,"clusterPartitionHostname":"","ipPreference":2,)"
       R"("clusterSize":"","encryptMode":1})"},
      {"bring-up, nothing given: no ipPreference key, encryptMode null",
       [] { return J(ClusterBringupReq{}); },
       R"({"clusterName":"","ntpServers":null,"dnsServers":null,"dnsGroups":null,"domainNames":null,)"
       R"("clusterGateway":"","clusterSubnetCidrLen":"","clusterSubnetGroups":null,"ipmiGateway":"",)"
       R"("ipmiSubnetCidrLen":"","ipmiUsername":"","ipmiPassword":"","bondingMode":0,"mtu":0,)"
       R"("enableSoftwareEncryption":false,"enableHardwareEncryption":false,"rotationalPolicy":0,)"
       R"("enableFipsMode":false,"ignoreSwIncompatibility":false,"nodes":null,"metadataFaultTolerance":null,)"
       R"("servicesGflags":null,"skipResourceValidation":false,"vips":null,"hostname":"",)"
       R"("isNetworkConfigDone":false,"serviceIdentityTrustDomain":"","serviceIdentityTrustDomainMode":0,)"
       R"("encryptMode":null})"},
      {"bring-up with its nested neighbours",
       [] {
         ClusterBringupReq r;
         tarvex::configs::ClusterConfigProto_NTPAuthKeyInfo key;
         key.set_ntp_server_auth_key_id(3);
         key.set_ntp_server("ntp1");
         r.NtpServerAuthInfo.push_back(util::proto::MessagePtr<tarvex::configs::ClusterConfigProto_NTPAuthKeyInfo>(key));
         tarvex::configs::ClusterConfigProto_ProxyServerConfig proxy;
         proxy.set_name("p");
         proxy.set_ip("10.0.0.9");
         r.ProxyServerConfig = util::proto::MessagePtr<tarvex::configs::ClusterConfigProto_ProxyServerConfig>(proxy);
         util::hal::ServiceGflags g;
         g.ServiceName = "zorrel";
         // The two nullopt members come out as null for reason and timestamp, and the empty last
         // one as an empty productModel, so a flag entry has all five keys.
         g.Gflags.push_back(util::hal::Gflag{"v", "2", std::nullopt, std::nullopt, ""});
         r.ServicesGflags.push_back(g);
         // Optional in this record, so unset gives null, whereas CloudClusterCreateReq writes 0
         // for the same key.
         r.MetadataFaultTolerance = 1;
         // Unset, this key is missing here but null in the cloud request; once set, both write the
         // number.
         r.IpPreference = 1;
         r.AesEncryptionMode = AESEncryptorMode::kCBC;
         std::string j = J(r);
         // Three pieces joined: from ntpServerAuthInfo up to dnsServers, from
         // metadataFaultTolerance up to vips, and from ipPreference to the end. Each closing key
         // must come after its opening key, since the length is the difference of two positions.
         return j.substr(j.find("\"ntpServerAuthInfo\""), j.find("\"dnsServers\"") - j.find("\"ntpServerAuthInfo\"")) +
                j.substr(j.find("\"metadataFaultTolerance\""), j.find("\"vips\"") - j.find("\"metadataFaultTolerance\"")) +
                j.substr(j.find("\"ipPreference\""));
       },
       R"("ntpServerAuthInfo":[{"ntpServerAuthKeyId":3,"ntpServer":"ntp1"}],"metadataFaultTolerance":1,)"
       R"("servicesGflags":[{"serviceName":"zorrel","gflags":[{"name":"v","value":"2","reason":null,"timestamp":null,)"
       R"("productModel":""}]}],"skipResourceValidation":false,"proxyServerConfig":{"name":"p","ip":"10.0.0.9"},)"
       R"("ipPreference":1,"serviceIdentityTrustDomain":"","serviceIdentityTrustDomainMode":0,"encryptMode":0})"},
      {"node: a zero prefix length is left out, a zero percentage written",
       [] { return J(NodeInfo{}); },
       R"({"id":0,"ip":"","ipmiIp":"","appsReservedMemoryPct":0,"appsReservedCpuPct":0,"useAsComputeNode":false,)"
       R"("secondaryIp":""})"},
      {"BGP without peers: no peers key, the timers always",
       [] { return J(BgpInstance{}); },
       R"({"localAs":0,"timers":{"keepalive":0,"holdTime":0},"redistributeConnected":false})"},
      {"node group: its records by value always",
       [] { return J(NodeGroup{}); },
       R"({"id":0,"name":"","nodeIds":null,"nodeIps":null,"type":0,"subnetInfo":{"subnetIp":"","subnetCidr":0,)"
       R"("subnetIpv4Mask":"","gateway":""},"dnsInfo":{"dnsServers":null},"bgpInfo":{"localAs":0,)"
       R"("timers":{"keepalive":0,"holdTime":0},"redistributeConnected":false}})"},
      {"expand: the rack map in key order",
       [] {
         ClusterExpandReq r;
         // Given with b first, to show that the writer sorts the keys.
         r.ChassisSerialToRackIdMap = {{"b", 2}, {"a", 1}};
         std::string j = J(r);
         // 37 characters end right after the second map key, its number not included: the outer
         // key with its quotes takes 26, and the map up to that point takes 11 with the colon.
         return j.substr(j.find("\"chassisSerialToRackIdMap\""), 37);
       },
       R"("chassisSerialToRackIdMap":{"a":1,"b")"},
      {"destroy response with a node result by name",
       [] {
         ClusterDestroyResp r;
         // The error code is written by its name, not as a number; the decoding test shows a
         // number being refused.
         r.NodeStatus.push_back(NodeDisjoinClusterResp{OpErrorCode::KNodeNotReachable, 4, {"10.0.0.4"}, "gone"});
         return J(r);
       },
       R"({"nodeStatus":[{"code":"KNodeNotReachable","nodeId":4,"nodeIps":["10.0.0.4"],"message":"gone"}],)"
       R"("message":""})"},
      {"cluster status: the configuration and the air-gap state always",
       [] { return J(ClusterStatusResp{}); },
       R"({"clusterId":0,"incarnationId":0,"clusterName":"","bulletinState":{"clusterSoftwareVersion":"",)"
       R"("runAllServices":false,"stoppedServices":null,"currentOperation":"","currentOpScheduledTime":""},)"
       R"("nodeStatus":null,"systemAppStatus":null,"message":"","clusterConfig":{"proto":null,"version":0},)"
       R"("currentUpgradeTicketHolder":0,"currentRestartTicketHolder":0,"isServiceStateSynced":false,)"
       R"("healingStatus":"","ipPreference":0,"airgapConfig":{}})"},
      {"node status of a node not being removed",
       [] { return J(NodeStatusResp{}); },
       R"({"nodeId":0,"nodeIps":null,"hostname":"","partOfCluster":false,"clusterId":0,"incarnationId":0,)"
       R"("nodeSwVersion":"","serviceStatus":null,"activeOp":"","message":"","uptime":"","lastUpgradeSecs":null})"},
      {"node status under removal",
       [] {
         NodeStatusResp r;
         // In the row above, where nothing is set, none of the removal keys appear; these
         // assignments bring them in. RemovalStateString keeps its capital R on the wire.
         r.IsMarkedForRemoval = true;
         r.RemovalStateString = "kDataMigration";
         r.ComponentRemovalProgressList.push_back(record::Ptr<ComponentRemovalProgress>(ComponentRemovalProgress{"Zorrel", "", 0, 0, false}));
         // Set to false is not unset, so inMaintenanceMode is written; the untouched response
         // above has no such key.
         r.InMaintenanceMode = false;
         std::string j = J(r);
         return j.substr(j.find("\"lastUpgradeSecs\""));
       },
       R"("lastUpgradeSecs":null,"isMarkedForRemoval":true,"RemovalStateString":"kDataMigration",)"
       R"("removalProgressList":[{"serviceName":"Zorrel","removalProgress":"","progressPercentage":0,)"
       R"("timeRemaining":0,"isRemovalStuck":false}],"inMaintenanceMode":false})"},
      {"node info: a reachable node says so",
       [] {
         NodeInfoResp r;
         r.IsNodeReachable = true;
         r.InterfaceList.push_back(record::Ptr<EndPoint>(EndPoint{2, "eth0", {"10.0.0.1"}}));
         std::string j = J(r);
         // 71 characters cover the whole interface list and its trailing comma; the rest starts
         // again at productModel, so any keys between the two stay out of the comparison.
         return j.substr(j.find("\"interfaceList\""), 71) + j.substr(j.find("\"productModel\""));
       },
       R"("interfaceList":[{"index":2,"name":"eth0","ipAddresses":["10.0.0.1"]}],"productModel":"","isNodeReachable":true})"},
      {"package lists: the cloud-package key with a capital I, no upload running",
       [] {
         NodeListPackagesResp r;
         r.IsPlimbPackage = {true};
         return J(r);
       },
       R"({"nodeId":0,"nodeIps":null,"packageNames":null,"IsPlimbPackage":[true],"uploadStatus":null})"},
      {"cluster package list: nodes per package",
       [] {
         ClusterListPackagesResp r;
         r.Packages = {"p1", "cloud"};
         // The lists run side by side: p1 is on nodes 1 and 2, cloud on none. The inner empty list
         // must stay [], since a null there would be a different text.
         r.NodeIds = {{1, 2}, record::Slice<int64_t>::Empty()};
         // A status that is set gives a nested object; without one the key is null, as in the
         // node's list above. The empty errMessage is still written.
         r.UploadStatus = record::Ptr<PackageUploadStatus>(PackageUploadStatus{true, "7.1", 12.5, 9, ""});
         return J(r);
       },
       R"({"packages":["p1","cloud"],"releaseDates":null,"nodeIds":[[1,2],[]],"isDowntimeRequiredList":null,)"
       R"("uploadStatus":{"uploading":true,"swVersion":"7.1","percentage":12.5,"startTimeMs":9,"errMessage":""}})"},
      {"ack of new packages is the empty object", [] { return J(ClusterAckNewPackagesResp{}); }, "{}"},
      {"upload answer: the message only when set", [] { return J(UploadPackageResp{}); }, "{}"},
      {"repositories: the two spellings of the id",
       [] { return J(YumRepoAddReq{}) + J(YumRepoEnableReq{}) + J(YumRepoSetOptionReq{}); },
       R"({"baseurl":"","gpgkeyurl":"","name":"","repoid":""}{"repoId":"","enable":false})"
       R"({"repoid":"","option":"","value":""})"},
      {"repository list with a repository message",
       [] {
         YumReposListResp r;
         tarvex::pellix::base::PackagesConfigProto_RepositoryConfig c;
         c.set_id("base");
         c.set_url_path("http://repo");
         c.set_enabled(true);
         c.add_options_vec()->set_option("gpgcheck");
         r.Repos.push_back(util::proto::MessagePtr<tarvex::pellix::base::PackagesConfigProto_RepositoryConfig>(c));
         return J(r);
       },
       R"({"msg":"","repos":[{"id":"base","urlPath":"http://repo","enabled":true,"optionsVec":[{"option":"gpgcheck"}]}]})"},
      {"base system status", [] { return J(CustomBaseOSStatusResp{}); },
       R"({"message":"","status":false,"linux_release_rpm_url":""})"},
      {"upgrade: the keys spelled in lower case",
       [] {
         std::string j = J(ClusterUpgradeReq{});
         return j.substr(j.find("\"autoAgentUpgrade\""));
       },
       R"("autoAgentUpgrade":false,"cancel":false,"forcevalidatehealthchecks":false,"healthcheckskiptests":"",)"
       R"("healthcheckskipnodes":""})"},
      {"node upgrade", [] { return J(NodeUpgradeReq{}); },
       R"({"nodeId":0,"targetSwVersion":"","ignoreSwIncompatibility":false,"nodeIdsToUpgrade":null,"self":false,)"
       R"("allFreeNodes":false})"},
      {"IPMI target by address only, and by nothing",
       [] {
         IpmiReqParams p;
         // One member set, one key written: the target's members are left out while unset, down to
         // {} for an untouched record.
         p.NodeIp = "10.0.0.5";
         return J(p) + J(IpmiReqParams{});
       },
       R"({"nodeIp":"10.0.0.5"}{})"},
      {"IPMI user update without target writes null; a reset without one is empty",
       [] { return J(UpdateIpmiUserReq{}) + J(ResetIpmiBmcReq{}) + J(SetIpmiNodePowerReq{}); },
       R"({"ipmiReqParams":null,"ipmiUserInfo":null}{}{"operation":""})"},
      {"IPMI users: the password only when there is one",
       [] { return J(NodeIpmiUser{"10.0.0.5", "admin", ""}) + J(NodeIpmiUser{"10.0.0.5", "admin", "pw"}); },
       R"({"nodeIp":"10.0.0.5","ipmiUser":"admin"}{"nodeIp":"10.0.0.5","ipmiUser":"admin","ipmiPassword":"pw"})"},
      {"IPMI per-node lists under their two keys",
       [] {
         ClusterListIpmiUsersResp l;
         l.NodesIpmiUser.push_back(NodeIpmiUser{"a", "u", ""});
         // Both records call the member NodesIpmiUser, but the update writes it as nodeIpmiUsers
         // and the listing as nodesIpmiUser. Sharing one key between them would change one of the
         // bodies.
         ClusterUpdateIpmiUsersReq u;
         u.NodesIpmiUser.push_back(NodeIpmiUser{"a", "u", ""});
         return J(l) + J(u);
       },
       R"({"nodesIpmiUser":[{"nodeIp":"a","ipmiUser":"u"}]}{"nodeIpmiUsers":[{"nodeIp":"a","ipmiUser":"u"}]})"},
      {"IPMI records held by value",
       [] { return J(GetIpmiLanInfoResp{}); },
       R"({"ipmiLanInfo":{"Channel":0,"IpSrc":"","defaultGatewayIp":"","DefaultGatewayMac":""}})"},
      {"secure shell off is the empty object", [] { return J(UpdateSecureShell{}); }, "{}"},
      {"bond members under the singular key",
       [] { return J(BondCreateReq{"bond0", {"eth0", "eth1"}}); },
       R"({"bondName":"bond0","bondSlave":["eth0","eth1"]})"},
      {"firewall update: every switch, false included",
       [] { return J(FirewallUpdateReq{}); },
       R"({"entry":{"profiles":null,"ipsets":null,"attachments":null},"updateProfile":false,"updateIpset":false,)"
       R"("updateAttachment":false,"revertToDefault":false})"},
      {"QoS answer", [] { return J(QosUpdateResp{}); },
       R"({"code":"KNoError","message":"","updatedEntry":{"qosEnable":false,"profiles":null,"attachments":null}})"},
      {"config update: the capital R key, unset fields left out",
       [] {
         ClusterConfigUpdateReq c;
         // Both switches are set to false and must be sent, so that a receiver can tell "turn off"
         // from "not mentioned"; the first J shows the request with neither, where just clusterId
         // remains.
         c.Force = false;
         c.RouteSnapFsTrafficThroughBroker = false;
         return J(ClusterConfigUpdateReq{}) + J(c);
       },
       R"({"clusterId":0}{"clusterId":0,"force":false,"RouteSnapFsTrafficThroughBroker":false})"},
      {"certificate request keys",
       [] { return J(NodeCreateCsrReq{}) + J(NodeImportSignedCsrReq{}) + J(NodeCreateCsrResp{}); },
       R"({"city":"","state":"","country":"","org":"","orgUnit":"","hostIp":"","email":"","commonName":"",)"
       R"("dnsNames":null}{"signedCsrPath":"","certAuthorityPath":""}{"certSignReq":""})"},
      {"service identity: ports as text out, as numbers back",
       [] { return J(ServiceIdentityDisabledPortsReq{{"22"}, true}) + J(ServiceIdentityStatusResp{"", true, {22}}); },
       R"({"disabled_ports":["22"],"is_add":true}{"message":"","global_enable":true,"disabled_ports":[22]})"},
      {"hosts file entries: the singular key, no empty description",
       [] {
         ClusterGetHostsFileResp r;
         // The empty description is dropped for the first host, while the second host's is kept.
         // The names go out as a list under the singular domainName.
         r.Hosts.push_back(util::utils::EtcHostEntry{"10.0.0.1", {"a", "a.lan"}, ""});
         r.Hosts.push_back(util::utils::EtcHostEntry{"10.0.0.2", {"b"}, "lab"});
         return J(r);
       },
       R"({"hosts":[{"ip":"10.0.0.1","domainName":["a","a.lan"]},{"ip":"10.0.0.2","domainName":["b"],)"
       R"("description":"lab"}],"version":0})"},
      {"identification and locating: the capitalised keys",
       [] {
         ListLocateFruResp r;
         r.LocateFruInfoList.push_back(LocateFruInfoItem{});
         return J(NodeIdentifyReq{}) + J(r);
       },
       R"({"clusterId":0,"NodeId":0,"identifyStatus":false}{"LocateFruInfoList":[{"nodeId":0,"Message":"",)"
       R"("FruType":"","FruId":"","TaskId":""}]})"},
      {"disk not being removed: its fourteen keys",
       [] { return J(Disk{}); },
       R"({"serial":"","path":"","vendor":"","model":"","sizeBytes":0,"type":"","location":"",)"
       R"("ssdUsedPercentage":0,"sedStatus":"","diskId":0,"nodeId":0,"clusterId":0,"status":"","reason":""})"},
      {"disk under removal: the embedded keys after its own, pre-checks first",
       [] {
         Disk d;
         // RemovalStateInfo and RemovalPrechecksResults do not become nested objects; their keys
         // lie flat among the disk's own. The pre-check timestamp is assigned last and yet written
         // first, so the order comes from the record, not from the assignments.
         d.RemovalStateInfo.ServicesNotAcked = "zorrel";
         d.RemovalStateInfo.RemovalProgressList.push_back(record::Ptr<ComponentRemovalProgress>(ComponentRemovalProgress{"Zorrel", "x", 5, 6, false}));
         d.RemovalStateInfo.ProgressPercentage = 5;
         d.RemovalPrechecksResults.PrecheckTimestampSecs = 11;
         std::string j = J(d);
         return j.substr(j.find("\"reason\""));
       },
       R"("reason":"","precheckTimestampSecs":11,"servicesNotAcked":"zorrel","removalProgressList":[{)"
       R"("serviceName":"Zorrel","removalProgress":"x","progressPercentage":5,"timeRemaining":6,)"
       R"("isRemovalStuck":false}],"progressPercentage":5})"},
      {"failed pre-check without detail", [] { return J(PreCheckValidation{}); }, R"({"isPassed":false})"},
      {"mounts: no error is null, a failure its code by name",
       [] {
         NodeNfsShareMountResp r;
         // A null error pointer is written as null and not left out, so a reader finds the key in
         // each acknowledgement.
         r.NfsShareMountAcks.push_back(NfsShareMountAck{"/a", "ssd", nullptr, ""});
         r.NfsShareMountAcks.push_back(
             NfsShareMountAck{"/b", "hdd", record::Ptr<OpError>(OpError{OpErrorCode::KInternalError, "no"}), ""});
         return J(r);
       },
       R"({"nodeId":0,"nfsShareMountAcks":[{"nfsSharePath":"/a","storageTier":"ssd","error":null,"message":""},)"
       R"({"nfsSharePath":"/b","storageTier":"hdd","error":{"errorCode":"KInternalError","message":"no"},)"
       R"("message":""}],"message":""})"},
      {"share configuration: nothing created is null, maps null or sorted",
       [] {
         NfsShareConfig c;
         // One of four maps is set: it comes out sorted, m before z, and the other three as null.
         // The null second member of NfsShareConfigChange likewise writes configCreate as null.
         c.DataNfsShareSizeMap = {{"z", 1}, {"m", 2}};
         return J(NfsShareConfigChange{record::Ptr<NfsShareConfig>(c), nullptr});
       },
       R"({"configUpdate":{"localNfsShareSizeMap":null,"indexNfsShareSizeMap":null,"metadataNfsShareSizeMap":null,)"
       R"("dataNfsShareSizeMap":{"m":2,"z":1}},"configCreate":null})"},
      {"mount request: StorageTier with a capital S", [] { return J(NfsShareMountReq{}); },
       R"({"nodeId":0,"nfsShareNames":null,"dataVips":null,"StorageTier":""})"},
      {"share list entry",
       [] { return J(NfsShare{}); },
       R"({"fsName":"","fsSizeBytes":0,"fsUsedBytes":0,"dataVip":"","exportPath":"","mountPath":"","tier":"",)"
       R"("spaceTotal":0,"spaceUsed":0,"spaceAvailable":0,"usageInPercentage":0,"diskId":0,"nodeId":0,"nodeIp":"",)"
       R"("clusterId":0,"status":"","reason":""})"},
      {"disk requests",
       [] { return J(DiskIdentifyReq{}) + J(DiskMarkOfflineReq{}) + J(DiskAssimilateReq{}); },
       R"({"clusterId":0,"diskId":0,"nodeId":0,"diskSerial":"","identifyStatus":false})"
       R"({"clusterId":0,"diskId":0,"offline":false,"clusterConfigUpdateDone":false})"
       R"({"clusterId":0,"nodeId":0,"diskSerials":null,"diskPaths":null,"isMetadata":false})"},
  };
  // The builders run here, one row at a time, and a wrong text is reported with the row's
  // description; EXPECT lets the remaining rows run.
  for (const auto& c : cases) EXPECT_EQ(c.json(), c.want) << c.what;
}

// As a query, an unset nodeId still appears with an empty value, though JSON leaves it out. Colons
// in the address are percent-encoded: fe80::1 becomes fe80%3A%3A1.
TEST(BodiesTest, IpmiTargetAsQuery) {
  IpmiReqParams p;
  p.NodeIp = "fe80::1";
  p.Verbose = true;
  EXPECT_EQ(record::BuildQueryParams(p), "nodeId=&nodeIp=fe80%3A%3A1&verbose=true");
}

TEST(BodiesTest, Decoding) {
  // Keys in other letter case, unknown keys.
  CloudClusterCreateReq create;
  // Matching ignores letter case for the whole key, so NODEIPS fills NodeIps. The unknown key
  // carries an object with a list inside, which the decoder must skip as a unit.
  ASSERT_TRUE(record::FromJson(R"({"ClusterName":"c1","NODEIPS":["10.0.0.1"],"noSuchKey":{"a":[1]}})", &create));
  EXPECT_EQ(create.ClusterName, "c1");
  ASSERT_EQ(create.NodeIps.size(), 1u);

  // null clears lists and references, keeps scalars; absent keys keep too.
  create.IpPreference = 2;
  // Not mentioned in the JSON below, so it must come through with its 30.
  create.RotationPeriod = 30;
  // Decodes into the record filled above, since the keep and clear rules show only on a record
  // with earlier values. The mode is given by name here.
  ASSERT_TRUE(record::FromJson(R"({"nodeIps":null,"clusterName":null,"ipPreference":null,"encryptMode":"kGCM"})",
                               &create));
  EXPECT_TRUE(create.NodeIps.IsNil());
  EXPECT_EQ(create.ClusterName, "c1");
  EXPECT_FALSE(create.IpPreference);
  EXPECT_EQ(create.RotationPeriod, 30);
  ASSERT_TRUE(create.AesEncryptionMode);
  EXPECT_EQ(*create.AesEncryptionMode, AESEncryptorMode::kGCM);

  // Either spelling of a key fills the record.
  ListLocateFruResp fru;
  // The wire spellings are LocateFruInfoList, nodeId and Message; each is given here with its
  // first letter in the other case.
  ASSERT_TRUE(record::FromJson(R"({"locateFruInfoList":[{"NodeId":3,"message":"m"}]})", &fru));
  ASSERT_EQ(fru.LocateFruInfoList.size(), 1u);
  EXPECT_EQ(fru.LocateFruInfoList[0].NodeId, 3);
  EXPECT_EQ(fru.LocateFruInfoList[0].Message, "m");
  NfsShareMountReq mount;
  ASSERT_TRUE(record::FromJson(R"({"storageTier":"ssd"})", &mount));
  EXPECT_EQ(mount.StorageTier, "ssd");
  NodeStatusResp node;
  ASSERT_TRUE(record::FromJson(R"({"removalStateString":"kDone","lastUpgradeSecs":5})", &node));
  EXPECT_EQ(*node.RemovalStateString, "kDone");
  EXPECT_EQ(*node.LastUpgradeSecs, 5);

  // Wrong types: the decoder's error, never a crash.
  struct Bad {
    std::function<bool(std::string*)> decode;
    const char* err;
  } bad[] = {
      {[](std::string* e) { ClusterDestroyReq r; return record::FromJson(R"({"clusterId":"7"})", &r, e); },
       "json: cannot unmarshal string into Go struct field ClusterDestroyReq.clusterId of type int64"},
      {[](std::string* e) { ClusterStatusResp r; return record::FromJson(R"({"nodeStatus":{"a":1}})", &r, e); },
       "json: cannot unmarshal object into Go struct field ClusterStatusResp.nodeStatus of type []common.NodeStatusResp"},
      {[](std::string* e) { NfsShareConfig r; return record::FromJson(R"({"dataNfsShareSizeMap":{"a":"1"}})", &r, e); },
       "json: cannot unmarshal string into Go struct field NfsShareConfig.dataNfsShareSizeMap of type int64"},
      {[](std::string* e) { CloudClusterCreateResp r; return record::FromJson(R"({"nodeStatus":[{"code":7}]})", &r, e); },
       "Unknown error code 7."},
      {[](std::string* e) { ClusterBringupReq r; return record::FromJson(R"({"encryptMode":"kXTS"})", &r, e); },
       nullptr},
      {[](std::string* e) { ClusterGetHostsFileResp r; return record::FromJson(R"({"hosts":[{"domainName":"a"}]})", &r, e); },
       "json: cannot unmarshal string into Go struct field EtcHostEntry.hosts.domainName of type []string"},
  };
  // The wanted texts carry the path to the bad key, such as hosts.domainName for a member of a
  // list entry, and the Go type it should have had.
  for (const auto& b : bad) {
    std::string err;
    EXPECT_FALSE(b.decode(&err));
    // A null err means that any non-empty message will do, as for the unknown mode name kXTS.
    if (b.err) { EXPECT_EQ(err, b.err); }
    else EXPECT_NE(err, "");
  }
}

// FormatV gives a record's printed text, which for these records is a format of their own and not
// the JSON: it may leave members out, so the test sets some that must not appear.
TEST(BodiesTest, TextForms) {
  ClusterBringupResp up;
  up.ClusterId = 7;
  up.IncarnationId = 9;
  up.ClusterName = "c1";
  up.ClusterSwVersion = "6.1";
  // The message is empty, so the node's text ends in a space before the brace: the members are
  // joined by single spaces whatever they hold.
  up.NodeBringupRespList.push_back(NodeBringupResp{OpErrorCode::KNoError, 3, "10.0.0.5", "10.0.1.5", ""});
  EXPECT_EQ(record::FormatV(up),
            "<ClusterId: 7, IncarnationId: 9, Name: c1 SoftwareVersion: 6.1, NodeStatus: [{KNoError 3 10.0.0.5 10.0.1.5 }]>");

  CloudClusterCreateResp created;
  created.ClusterId = 1;
  created.IncarnationId = 2;
  // Must not appear: this response prints no name, though ClusterBringupResp does.
  created.ClusterName = "hidden";
  created.ClusterSwVersion = "7.1";
  // This code prints as OpErrorCode(30), a number wrapped in the type's name, where KNoError and
  // KRetryError print by name. The address list prints in square brackets with spaces, without
  // commas.
  created.CloudNodeJoinClusterRespList.push_back(
      CloudNodeJoinClusterResp{OpErrorCode::KNotEnoughFreeDiskSpace, 4, {"10.0.0.4", "fe80::4"}, "full"});
  EXPECT_EQ(record::FormatV(created),
            "<ClusterId: 1, IncarnationId: 2, SoftwareVersion: 7.1, NodeStatus: "
            "[{OpErrorCode(30) 4 [10.0.0.4 fe80::4] full}]>");

  // Only the two ids are printed; n, v and m are there to show that the other three members stay
  // out.
  EXPECT_EQ(record::FormatV(VirtualRoboClusterCreateResp{5, 6, "n", "v", "m"}), "<ClusterId: 5, IncarnationId: 6>");
  ClusterDestroyResp destroyed;
  destroyed.NodeStatus.push_back(NodeDisjoinClusterResp{OpErrorCode::KRetryError, 1, {}, "again"});
  destroyed.Message = "not shown";
  EXPECT_EQ(record::FormatV(destroyed), "<NodeStatus: [{KRetryError 1 [] again}]>");
  EXPECT_EQ(record::FormatV(NodeBringupNetworkResp{"network up"}), "network up");
  // These answers print as their bare message, with no brackets or labels, so four of them join
  // into one word.
  EXPECT_EQ(record::FormatV(YumRepoAddResp{"added"}) + record::FormatV(YumRepoEnableResp{"on"}) +
                record::FormatV(YumRepoRemoveResp{"gone"}) + record::FormatV(YumRepoSetOptionResp{"set"}),
            "addedongoneset");

  // The six-digit code comes out as four asterisks, so not even its length shows.
  ClusterDestroyReq destroy{12, true, "918273", false};
  // Both forms, %v and %+v, must give the same text, the mask included.
  for (bool plus : {false, true}) {
    std::string text = record::FormatV(destroy, plus);
    EXPECT_EQ(text, "<ClusterId: 12, Force: true, TOTP: ****, EnableDataReuse: false >");
  }
}

// Every field holding a password, token or one-time code is masked in %v,
// %+v, the masked JSON and the call layer's request dump, and sent unchanged.
TEST(BodiesTest, SecretsMaskedButSent) {
  // Distinct enough not to occur in a record by chance, so a plain text search for it tells
  // whether it was written.
  constexpr char kSecret[] = "Zq7-secret-Zq7";
  struct Case {
    const char* what;
    // Type description and untyped pointer travel together, so records of different types fit one
    // vector; type must describe what value points to.
    const record::TypeInfo* type;
    std::shared_ptr<void> value;
  };
  auto make = [](auto rec) {
    using T = decltype(rec);
    // Converting a shared_ptr<T> to shared_ptr<void> keeps the T deleter, so the record is still
    // destroyed as a T.
    return Case{"", record::TypeOf<T>(), std::make_shared<T>(std::move(rec))};
  };
  std::vector<Case> cases;
  {
    NodeBringupNetworkReq r;
    r.IpmiPassword = kSecret;
    cases.push_back(make(r));
    ClusterBringupReq b;
    b.IpmiPassword = kSecret;
    cases.push_back(make(b));
    // A second bring-up request, for the other secret alone: the search on the wire text is
    // content with one hit, so a key dropped from the wire cannot hide behind the password.
    ClusterBringupReq h;
    h.ClusterDestroyHmacKey = kSecret;
    cases.push_back(make(h));
    ClusterConfigUpdateReq c;
    c.IpmiPassword = kSecret;
    cases.push_back(make(c));
    UpdateSplitKeyHostAccess s;
    s.Token = kSecret;
    cases.push_back(make(s));
    ClusterRestoreSnapshotReq snap;
    snap.RemoteStorageApiToken = kSecret;
    cases.push_back(make(snap));
    ClusterDestroyReq d;
    d.Totp = kSecret;
    cases.push_back(make(d));
    ClusterUpdateIpmiUsersReq u;
    u.ClusterIpmiPassword = kSecret;
    // The secret now stands in the record and in a list entry: masking must reach into nested
    // records, as one surviving copy in the text fails the case.
    u.NodesIpmiUser.push_back(NodeIpmiUser{"a", "u", kSecret});
    cases.push_back(make(u));
    ClusterListIpmiUsersResp l;
    l.NodesIpmiUser.push_back(NodeIpmiUser{"a", "u", kSecret});
    cases.push_back(make(l));
    UpdateIpmiUserReq iu;
    iu.IpmiUserInfo = record::Ptr<util::ipmiutils::IpmiUserInfo>(util::ipmiutils::IpmiUserInfo{});
    iu.IpmiUserInfo->Password = kSecret;
    cases.push_back(make(iu));
  }
  // The what member is empty for these cases, so messages give the index in the order of the
  // pushes: case 0 is NodeBringupNetworkReq, case 7 ClusterUpdateIpmiUsersReq.
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    std::string wire, masked, err;
    ASSERT_TRUE(record::EncodeJson(*c.type, c.value.get(), &wire, &err)) << err;
    // The wire text must still hold the secret, which also proves that the search below is looking
    // for something the record really carries.
    EXPECT_NE(wire.find(kSecret), std::string::npos) << "case " << i << ": " << wire;
    ASSERT_TRUE(record::EncodeJson(*c.type, c.value.get(), &masked, &err, {.mask_secrets = true}));
    // Three displays of one record: JSON with mask_secrets, and FormatValue without and with the
    // plus form. None may contain the secret.
    for (const std::string& shown :
         {masked, record::FormatValue(*c.type, c.value.get(), false), record::FormatValue(*c.type, c.value.get(), true)})
      EXPECT_EQ(shown.find(kSecret), std::string::npos) << "case " << i << ": " << shown;
  }
}

}  // namespace
}  // namespace pellix::server::common
