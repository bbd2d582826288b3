#include "configs/data/cluster_config.h"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "configs/data/flags.h"
#include "glog/glog.h"
#include "util/hal/platform.h"
#include "util/netutils/netutils.h"
#include "util/proto/json.h"
#include "util/utils/setup.h"

namespace tarvex::configs::data {

using util::errors::Error;
using util::utils::CheckWithPrefix;
using util::utils::RaiseFatal;

namespace {

constexpr char kNilProto[] = "Attempting to update the nil proto";
constexpr char kNilProtoShort[] = "Attempting to update nil proto";

template <class View, class Rec>
std::shared_ptr<View> Over(google::protobuf::RepeatedPtrField<Rec>* field) {
  auto v = std::make_shared<View>(field);
  v->BuildIndex();
  return v;
}

template <class View, class Rec>
void Store(const std::shared_ptr<View>& view, google::protobuf::RepeatedPtrField<Rec>* field) {
  if (view) {
    view->StoreInto(field);
  } else {
    field->Clear();
  }
}

}  // namespace

ClusterConfig::ClusterConfig(std::shared_ptr<ClusterConfigProto> proto, int64_t version)
    : Proto(std::move(proto)), Version(version) {}

std::shared_ptr<ClusterConfig> NewClusterConfig(std::shared_ptr<ClusterConfigProto> proto, int64_t version) {
  auto c = std::make_shared<ClusterConfig>(std::move(proto), version);
  c->BuildIndex();
  if (c->Proto && !c->Proto->has_network_config()) c->Proto->mutable_network_config();
  return c;
}

void ClusterConfig::BuildIndex() {
  if (!Proto) return;
  ClusterConfigProto* m = Proto.get();
  storageTierMap_.clear();
  subnetIdMap_.clear();
  for (auto& tier : *m->mutable_storage_tier_vec()) {
    CheckWithPrefix(!storageTierMap_.count(tier.name()), "Duplicate tier found. " + tier.name() + "\n", "", true);
    storageTierMap_[tier.name()] = &tier;
  }
  for (auto& subnet : *m->mutable_cluster_subnet_vec()) {
    CheckWithPrefix(!subnetIdMap_.count(subnet.id()),
                    "Duplicate subnet ID found. " + std::to_string(subnet.id()) + "\n", "", true);
    subnetIdMap_[subnet.id()] = &subnet;
  }
  nodesConfig_ = Over<NodesConfig>(m->mutable_node_vec());
  disksConfig_ = Over<DisksConfig>(m->mutable_disk_vec());
  migratableDisksConfig_ = Over<DisksConfig>(m->mutable_migratable_disk_vec());
  clusterPartitionsConfig_ = Over<ClusterPartitionsConfig>(m->mutable_cluster_partition_vec());
  viewBoxesConfig_ = m->view_box_vec_size() > 0 ? NewViewBoxesConfig(m) : std::make_shared<ViewBoxesConfig>();
  kmsConfig_ = Over<KmsConfig>(m->mutable_kms_server_vec());
  remoteClustersConfig_ = Over<RemoteClustersConfig>(m->mutable_remote_cluster_vec());
  chassisConfig_ = Over<ChassisConfig>(m->mutable_chassis_vec());
  proxyServersConfig_ = Over<ProxyServersConfig>(m->mutable_proxy_server_vec());
  vlansConfig_ = Over<VlansConfig>(m->mutable_cluster_network_vec());
  bulletinBoard_ =
      std::make_shared<BulletinBoard>(m->has_bulletin_board() ? m->mutable_bulletin_board() : nullptr);
}

std::shared_ptr<ClusterConfig> ClusterConfig::Clone() const {
  std::shared_ptr<ClusterConfigProto> copy;
  if (Proto) {
    copy = std::make_shared<ClusterConfigProto>();
    copy->CopyFrom(*Proto);
  }
  return NewClusterConfig(std::move(copy), Version);
}

void ClusterConfig::UpdateNodes(const std::shared_ptr<NodesConfig>& nodes) {
  if (!Proto) RaiseFatal(kNilProto);
  Store(nodes, Proto->mutable_node_vec());
  nodesConfig_ = Over<NodesConfig>(Proto->mutable_node_vec());
}

void ClusterConfig::UpdateDisks(const std::shared_ptr<DisksConfig>& disks) {
  if (!Proto) RaiseFatal(kNilProto);
  Store(disks, Proto->mutable_disk_vec());
  disksConfig_ = Over<DisksConfig>(Proto->mutable_disk_vec());
}

void ClusterConfig::UpdateMigratableDisks(const std::shared_ptr<DisksConfig>& disks) {
  if (!Proto) RaiseFatal(kNilProto);
  Store(disks, Proto->mutable_migratable_disk_vec());
  migratableDisksConfig_ = Over<DisksConfig>(Proto->mutable_migratable_disk_vec());
}

std::shared_ptr<ClusterPartitionsConfig> ClusterConfig::GetClusterPartitions() const {
  if (!clusterPartitionsConfig_) RaiseFatal("Cluster Partitions config is nil");
  return clusterPartitionsConfig_;
}

void ClusterConfig::UpdateClusterPartitions(const std::shared_ptr<ClusterPartitionsConfig>& partitions) {
  if (!Proto) RaiseFatal(kNilProto);
  Store(partitions, Proto->mutable_cluster_partition_vec());
  clusterPartitionsConfig_ = Over<ClusterPartitionsConfig>(Proto->mutable_cluster_partition_vec());
}

std::shared_ptr<ViewBoxesConfig> ClusterConfig::GetViewBoxes() const {
  if (!viewBoxesConfig_) RaiseFatal("View boxes config is nil");
  return viewBoxesConfig_;
}

void ClusterConfig::UpdateViewBoxes(const std::shared_ptr<ViewBoxesConfig>& viewBoxes) {
  if (!Proto) RaiseFatal(kNilProtoShort);
  Store(viewBoxes, Proto->mutable_view_box_vec());
  viewBoxesConfig_ = NewViewBoxesConfig(Proto.get());
}

std::shared_ptr<KmsConfig> ClusterConfig::GetKmsConfigs() const {
  if (!kmsConfig_) RaiseFatal("KMS config is nil");
  return kmsConfig_;
}

void ClusterConfig::UpdateKmsConfigs(const std::shared_ptr<KmsConfig>& kms) {
  if (!Proto) RaiseFatal(kNilProtoShort);
  Store(kms, Proto->mutable_kms_server_vec());
  kmsConfig_ = Over<KmsConfig>(Proto->mutable_kms_server_vec());
}

std::shared_ptr<ChassisConfig> ClusterConfig::GetChassis() const {
  if (!chassisConfig_) RaiseFatal("Chassis config is nil");
  return chassisConfig_;
}

void ClusterConfig::UpdateChassis(const std::shared_ptr<ChassisConfig>& chassis) {
  if (!Proto) RaiseFatal(kNilProtoShort);
  Store(chassis, Proto->mutable_chassis_vec());
  chassisConfig_ = Over<ChassisConfig>(Proto->mutable_chassis_vec());
}

std::shared_ptr<RemoteClustersConfig> ClusterConfig::GetRemoteClusters() const {
  if (!remoteClustersConfig_) RaiseFatal("Remote Clusters config is nil");
  return remoteClustersConfig_;
}

void ClusterConfig::UpdateRemoteClusters(const std::shared_ptr<RemoteClustersConfig>& remote) {
  if (!Proto) RaiseFatal(kNilProtoShort);
  Store(remote, Proto->mutable_remote_cluster_vec());
  remoteClustersConfig_ = Over<RemoteClustersConfig>(Proto->mutable_remote_cluster_vec());
}

std::shared_ptr<ProxyServersConfig> ClusterConfig::GetProxyServers() const {
  if (!proxyServersConfig_) RaiseFatal("Proxy servers config is nil");
  return proxyServersConfig_;
}

void ClusterConfig::UpdateProxyServers(const std::shared_ptr<ProxyServersConfig>& proxies) {
  if (!Proto) RaiseFatal(kNilProtoShort);
  Store(proxies, Proto->mutable_proxy_server_vec());
  proxyServersConfig_ = Over<ProxyServersConfig>(Proto->mutable_proxy_server_vec());
}

std::shared_ptr<VlansConfig> ClusterConfig::GetVlans() const {
  if (!vlansConfig_) RaiseFatal("Vlan config is nil");
  return vlansConfig_;
}

void ClusterConfig::UpdateVlans(const std::shared_ptr<VlansConfig>& vlans) {
  if (!Proto) RaiseFatal(kNilProtoShort);
  Store(vlans, Proto->mutable_cluster_network_vec());
  vlansConfig_ = Over<VlansConfig>(Proto->mutable_cluster_network_vec());
}

std::shared_ptr<BulletinBoard> ClusterConfig::GetBulletin() const {
  if (!bulletinBoard_) RaiseFatal("Bulletin config is nil");
  return bulletinBoard_;
}

void ClusterConfig::UpdateBulletin(const std::shared_ptr<BulletinBoard>& bulletin) {
  if (!Proto) RaiseFatal(kNilProto);
  if (!bulletin) RaiseFatal("Bulletin is nil");
  Bulletin* b = bulletin->GetProto();
  if (b == nullptr) {
    Proto->clear_bulletin_board();
  } else if (b != (Proto->has_bulletin_board() ? Proto->mutable_bulletin_board() : nullptr)) {
    Proto->mutable_bulletin_board()->CopyFrom(*b);
  }
  bulletinBoard_ = std::make_shared<BulletinBoard>(Proto->has_bulletin_board() ? Proto->mutable_bulletin_board()
                                                                                : nullptr);
}

std::string ClusterConfig::GetNodeSoftwareVersion(int64_t nodeId) const {
  if (!Proto) return "";
  for (const auto& n : Proto->node_vec()) {
    if (n.id() == nodeId) return n.software_version();
  }
  return "";
}

std::string ClusterConfig::GetClusterName() const {
  if (!Proto) RaiseFatal("Config proto is nil");
  return Proto->cluster_name();
}

bool ClusterConfig::GetTurboMode() const {
  if (!Proto) RaiseFatal("Config proto is nil");
  return Proto->turbo_mode();
}

bool ClusterConfig::IsClusterPreferenceV6() const {
  return Proto && Proto->ip_preference() != ClusterConfigProto::IPv4;
}

bool ClusterConfig::IsDiskAutoMigratable(const Disk& disk) const {
  auto it = storageTierMap_.find(disk.tier());
  CheckWithPrefix(it != storageTierMap_.end(), "Tier " + disk.tier() + " not found\n", "", true);
  CheckWithPrefix(it->second != nullptr, std::string("Unexpected\n"), "", true);
  switch (disk.current_chunk_repository_wal_location()) {
    case ClusterConfigProto_Disk::kDisk:
    case ClusterConfigProto_Disk::kWendleWAL:
    case ClusterConfigProto_Disk::kWendleTable:
      if (it->second->all_nodes_reachable()) return true;
      return disk.all_nodes_reachable();
    default:
      return false;
  }
}

void ClusterConfig::MoveCloudDisksAwayFromNode(int64_t nodeId) {
  std::vector<int64_t> ids = nodesConfig_ ? nodesConfig_->GetNodeIds(false) : std::vector<int64_t>{};
  CheckWithPrefix(ids.size() > 1, std::string("Unexpected number of active nodes.\n"), "", true);
  auto dest = std::find_if(ids.begin(), ids.end(), [&](int64_t id) { return id != nodeId; });
  CheckWithPrefix(dest != ids.end(), std::string("Destination node not found.\n"), "", true);
  auto disks = GetDisks();
  for (Disk* d : disks->GetAllDisks()) {
    if (d == nullptr || d->current_node_id() != nodeId || !IsDiskAutoMigratable(*d) || d->tier() != "CLOUD") {
      continue;
    }
    glog::Infoln("Migrating the disk", d->id(), "from node", nodeId, "to", *dest);
    d->set_current_node_id(*dest);
    d->set_last_node_id(nodeId);
  }
  UpdateDisks(disks);
  BuildIndex();
}

void ClusterConfig::MaybeRemoveEmptyChassis() {
  std::unordered_set<int64_t> used;
  std::vector<int64_t> usedList;
  if (nodesConfig_) {
    for (const Node* n : nodesConfig_->GetAllNodes()) {
      if (n != nullptr && used.insert(n->chassis_id()).second) usedList.push_back(n->chassis_id());
    }
  }
  auto chassis = GetChassis();
  bool removed = false;
  for (const Chassis* c : chassis->GetAllChassis()) {
    if (c == nullptr || used.count(c->id())) continue;
    glog::Warningln("removing empty chassis config id:", c->id(), "serial:", c->serial());
    removed = true;
  }
  if (removed) UpdateChassis(chassis->ChassisSubset(usedList));
}

Error ClusterConfig::ValidateChassisCorrectness() const {
  for (const Chassis* c : GetChassis()->GetAllChassis()) {
    if (c == nullptr || c->serial().empty()) {
      glog::Warningln("serial number is empty for chassis:", c ? c->id() : 0);
      return Error::New("chassis serial number is empty");
    }
  }
  return Error();
}

std::vector<std::string> ClusterConfig::GetVipsFromAllPartitions() const {
  std::vector<std::string> out;
  if (!Proto) return out;
  for (const auto& p : Proto->cluster_partition_vec()) {
    out.insert(out.end(), p.virtual_ip_vec().begin(), p.virtual_ip_vec().end());
  }
  return out;
}

void ClusterConfig::CreatePrimaryVlanVec(const std::string& hostname, const std::vector<std::string>& vips) {
  int32_t vlanId = util::hal::GetPrimaryIfaceVlanId();
  Node* node = nodesConfig_ ? nodesConfig_->GetCurrentNode() : nullptr;
  if (!Proto || !Proto->has_network_config() || Proto->network_config().node_group_vec_size() == 0) {
    RaiseFatal("Default node group create failed.\n");
  }
  if (node == nullptr) RaiseFatal("Local node config create failed.\n");
  const InterfaceGroup* group = GetLocalPrimaryInterfaceGroup();
  if (group == nullptr) RaiseFatal("Primary interface group create failed.\n");
  std::string key = group->name() + "." + std::to_string(vlanId);
  auto vlans = GetVlans();
  if (vlans->GetVlanByName(key) != nullptr) {
    glog::Infoln("primary vlan has been created on interface group", key);
    return;
  }
  const NodeGroup* zone = GetNodeGroupForGivenNode(kZone, node->id());
  if (zone == nullptr || !zone->has_zone() || !zone->zone().has_primary_subnet()) {
    RaiseFatal("Default node subnet group create failed.\n");
  }
  const auto& subnet = zone->zone().primary_subnet();
  auto vlan = VlansConfig::CreateVlanConfigWithClusterVips(hostname, vips, "", subnet.ip(), subnet.netmask_ip4(),
                                                           subnet.netmask_bits(), group->name(), group->id(), vlanId);
  vlan->set_mtu(GetInterfaceGroupMtu(-1, vlan->interface_group()));
  vlans->UpdateVlan(std::move(vlan));
  UpdateVlans(vlans);
}

void ClusterConfig::RemoveVlanVecBasedOnIfaceGroups(const std::vector<std::string>& removedIfaceGroupNames) {
  if (removedIfaceGroupNames.empty()) {
    glog::Info("No interface group removed.");
    return;
  }
  std::string list = "[";
  for (size_t i = 0; i < removedIfaceGroupNames.size(); ++i) list += (i ? " " : "") + removedIfaceGroupNames[i];
  glog::Infoln("Removing vlan vec based on removedIfaceGroupNames:", list + "]");
  std::unordered_set<std::string> removed(removedIfaceGroupNames.begin(), removedIfaceGroupNames.end());
  auto vlans = GetVlans();
  const std::vector<Vlan*> atStart = vlans->GetAllVlans();
  for (const Vlan* v : atStart) {
    if (v == nullptr) continue;
    if (removed.count(util::netutils::GetIfaceNameAndVlanId(v->interface_group()).first) == 0) continue;
    glog::Infoln("Removing vlan entry for:", v->interface_group());
    vlans->DeleteVlan(v->interface_group());
  }
  UpdateVlans(vlans);
}

std::vector<int64_t> ClusterConfig::GetPartitionsUsingVlan(const std::string& vlanIfaceName) const {
  auto partitions = GetClusterPartitions();
  auto vlans = GetVlans();
  std::vector<int64_t> out;
  for (const ClusterPartition* p : partitions->GetAllClusterPartitions()) {
    if (p == nullptr) continue;
    for (const auto& ip : p->vlan_ip_vec()) {
      const Vlan* v = vlans->GetVlanByIp(ip);
      if (v != nullptr && VlanIfaceName(*v) == vlanIfaceName) {
        out.push_back(p->id());
        break;
      }
    }
  }
  return out;
}

int64_t ClusterConfig::GetClusterPartitionMaxCapacityInBytes(int64_t partitionId) const {
  if (!Proto) RaiseFatal("Config proto is nil");
  const auto& ids = nodesConfig_->GetNodesInClusterPartition(partitionId);
  std::string list = "[";
  for (size_t i = 0; i < ids.size(); ++i) list += (i ? " " : "") + std::to_string(ids[i]);
  list += "]";
  glog::Infof("List of nodes in partition having id: %d is: %s", partitionId, list);
  int64_t sum = 0;
  for (int64_t id : ids) sum += disksConfig_->GetNodeMaxCapacityInBytes(id, false);
  return sum;
}

util::errors::Result<std::string> ClusterConfig::MarshalJson() const {
  std::string out = "{\"proto\":";
  if (Proto) {
    if (Error err = util::proto::AppendJson(*Proto, &out)) return {"", err};
  } else {
    out += "null";
  }
  out += ",\"version\":" + std::to_string(Version) + "}";
  return {out, Error()};
}

Error ClusterConfig::UnmarshalJson(const std::string& text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error::New("invalid cluster config JSON");
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    std::string key = it.key();
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    if (key == "version") {
      if (!it->is_number_integer()) return Error::New("json: cannot unmarshal version into int64");
      Version = it->get<int64_t>();
    } else if (key == "proto") {
      if (it->is_null()) {
        Proto.reset();
        continue;
      }
      auto msg = std::make_shared<ClusterConfigProto>();
      if (Error err = util::proto::UnmarshalJson(it->dump(), msg.get())) return err;
      Proto = std::move(msg);
    }
  }
  BuildIndex();
  return Error();
}

bool Exists(const ClusterConfig* c) { return c != nullptr && c->Exists(); }
std::shared_ptr<ClusterConfig> Clone(const ClusterConfig* c) { return c ? c->Clone() : nullptr; }
ClusterConfigProto* GetProto(const ClusterConfig* c) { return c ? c->GetProto() : nullptr; }
std::shared_ptr<NodesConfig> GetNodes(const ClusterConfig* c) { return c ? c->GetNodes() : nullptr; }
std::shared_ptr<DisksConfig> GetDisks(const ClusterConfig* c) { return c ? c->GetDisks() : nullptr; }
std::shared_ptr<DisksConfig> GetMigratableDisks(const ClusterConfig* c) {
  return c ? c->GetMigratableDisks() : nullptr;
}
int64_t GetClusterId(const ClusterConfig* c) { return c ? c->GetClusterId() : 0; }
int64_t GetClusterIncarnationId(const ClusterConfig* c) { return c ? c->GetClusterIncarnationId() : 0; }

void RegisterConfigDataFlags() { DefineFlags(); }

}  // namespace tarvex::configs::data
