// Defaults that a configuration gains after an upgrade: the support
// channel, audit logging, identity providers, central management, topic
// metadata and the NTP master key.
#include <algorithm>

#include "configs/data/cluster_config.h"
#include "configs/data/flags.h"
#include "glog/glog.h"
#include "util/cryptoutils/cryptoutils.h"
#include "util/record/base64.h"
#include "util/utils/node_identity.h"
#include "util/utils/version_util.h"

namespace tarvex::configs::data {
namespace {

using util::errors::Error;
using SupportServer = ClusterConfigProto_SupportServer;

constexpr int64_t kOneDayMsecs = 86400000;

void MarkOneDayLeft(SupportServer* s, const char* warning) {
  if (s->enable_reverse_tunnel() && s->end_timestamp_msecs() == 0) {
    glog::Warning(warning);
    s->set_end_timestamp_msecs(util::utils::CurrentTimeInMillis() + kOneDayMsecs);
  }
}

void DefaultAuditLogging(ClusterConfigProto_AuditLoggingConfig* c, bool enabled, const char* tag) {
  c->set_audit_logging_enabled(enabled);
  c->set_retention_period_days(90);
  c->set_view_box_name("TARVEX_AUDIT_VIEWBOX");
  c->set_view_name("TARVEX_AUDIT_VIEW");
  c->set_audit_tag(tag);
}

}  // namespace

std::string DeORtKey(const std::string& key) {
  if (key.empty()) return "";
  std::string decoded;
  // Strict: padding required, no blanks.
  if (!record::Base64Decode(key, &decoded, nullptr, {.blanks = record::Base64Blanks::kNone})) {
    glog::Error("The protected reverse-tunnel key is not base64 text; no key is set.");
    return "";
  }
  auto [plain, err] = util::cryptoutils::DeO(decoded);
  if (err) {
    glog::Error("The protected reverse-tunnel key does not decode; no key is set.");
    return "";
  }
  return plain;
}

bool IsValidSupportServerV2Hostname(const std::string& hostname) {
  static const char* const kHosts[] = {"support-v2.tarvex.com", "support-v2-sandbox.tarvex.com",
                                       "support-v2-test.tarvex.com"};
  return std::any_of(std::begin(kHosts), std::end(kHosts), [&](const char* h) { return hostname == h; });
}

void ClusterConfig::MaybeDisableReverseTunnel() {
  ClusterConfigProto* m = Proto.get();
  const DataFlags& flags = Flags();
  if (!m->has_support_server()) {
    SupportServer* s = m->mutable_support_server();
    s->set_enable_reverse_tunnel(false);
    s->set_reverse_tunnel_key(DeORtKey(*flags.support_server_reverse_tunnel_key));
    s->set_reverse_tunnel_username("rtuser");
    s->set_reverse_tunnel_hostname(SupportServer::default_instance().reverse_tunnel_hostname());
    s->set_reverse_tunnel_port(22);
    s->set_end_timestamp_msecs(0);
  } else {
    MarkOneDayLeft(m->mutable_support_server(),
                   "Support channel was enabled permanently before upgrade. It will be disabled one day after "
                   "upgrade is complete.");
  }
  if (m->has_support_server_v2() && IsValidSupportServerV2Hostname(m->support_server_v2().reverse_tunnel_hostname())) {
    SupportServer* s = m->mutable_support_server_v2();
    MarkOneDayLeft(s,
                   "Support serverV2 was enabled permanently before upgrade. It will be disabled one day after "
                   "upgrade is complete.");
    if (s->reverse_tunnel_port() == 3024) s->set_reverse_tunnel_port(*flags.support_server_v2_default_port);
    return;
  }
  SupportServer fresh;
  fresh.set_enable_reverse_tunnel(false);
  fresh.set_reverse_tunnel_key(*flags.support_server_v2_tunnel_key);
  fresh.set_reverse_tunnel_username("rtuser");
  fresh.set_reverse_tunnel_hostname(*flags.support_server_v2_default_hostname);
  fresh.set_reverse_tunnel_port(*flags.support_server_v2_default_port);
  fresh.set_end_timestamp_msecs(0);
  *m->mutable_support_server_v2() = std::move(fresh);
}

void ClusterConfig::MaybeConfigClusterAuditLogging() {
  if (Proto->has_cluster_audit_logging_config()) return;
  DefaultAuditLogging(Proto->mutable_cluster_audit_logging_config(), true, "cluster_audit");
}

void ClusterConfig::MaybeConfigFilerAuditLogging() {
  if (Proto->has_filer_audit_logging_config()) return;
  DefaultAuditLogging(Proto->mutable_filer_audit_logging_config(), false, "filesystem_audit");
}

void ClusterConfig::MaybeConfigIdpConfig() {
  if (!Proto->has_idp_configuration()) return;
  for (auto& svc : *Proto->mutable_idp_configuration()->mutable_idp_service_vec()) {
    if (!svc.has_domain()) svc.set_domain(svc.name());
    if (!svc.has_sign_request()) svc.set_sign_request(false);
  }
}

void ClusterConfig::MaybeConfigZqkConfig() {
  if (Proto->has_zqk_config()) return;
  auto* z = Proto->mutable_zqk_config();
  z->set_registration_status(QuandrelConfig::kRegistrationNotDone);
  z->set_enable_zqk(false);
  z->set_zqk_read_only(false);
  z->set_is_app_mode(false);
}

void ClusterConfig::MaybeInitializeOtherConfigs(bool haveAllNodesUpgraded) {
  if (haveAllNodesUpgraded) MaybeDisableReverseTunnel();
  MaybeConfigClusterAuditLogging();
  MaybeConfigFilerAuditLogging();
  MaybeConfigZqkConfig();
  MaybeConfigIdpConfig();
  if (!Proto->has_plimb_config()) Proto->mutable_plimb_config();
  if (!Proto->has_gorsk_config()) Proto->mutable_gorsk_config();
  if (haveAllNodesUpgraded) MaybeCreateDefaultQoSMappings();
  PopulateTopicToMetadataMap();
}

void ClusterConfig::PopulateTopicToMetadataMap() {
  const auto& names = Proto->wendle_table_names();
  const auto& groups = Proto->consumer_group_ids();
  Proto->clear_topic_to_metadata_map();
  auto add = [&](const std::string& key, int64_t group) {
    auto* e = Proto->add_topic_to_metadata_map();
    e->set_key(key);
    e->mutable_value()->mutable_consumer_groups()->add_id_vec(group);
  };
  add(names.cluster_audit_records(), groups.calvex_id());
  add(names.filer_audit_records(), groups.calvex_id());
  add(names.morvane_changelogs(), groups.lanthor_id());
}

void ClusterConfig::UpdateClusterAuditRecordsRetentionPeriod(int32_t retentionPeriodDays) {
  const std::string& topic = Proto->wendle_table_names().cluster_audit_records();
  int64_t usecs = static_cast<int64_t>(retentionPeriodDays) * 86400000000LL;
  for (auto& e : *Proto->mutable_topic_to_metadata_map()) {
    if (e.key() == topic) e.mutable_value()->set_record_retention_period_usecs(usecs);
  }
}

std::vector<ClusterConfigProto_PureFlashbladeInfo*> ClusterConfig::GetRegisteredFlashBladeInfo() const {
  std::vector<ClusterConfigProto_PureFlashbladeInfo*> out;
  if (!Proto) return out;
  for (auto& fb : *Proto->mutable_flash_blade_registration_vec()) {
    if (!fb.api_token().empty() && !fb.management_address().empty()) out.push_back(&fb);
  }
  return out;
}

util::errors::Result<int> ClusterConfig::getLargestFreeNTPKeyID() const {
  std::vector<int> ids;
  if (Proto) {
    for (const auto& k : Proto->ntp_server_auth_keys_vec()) ids.push_back(k.ntp_server_auth_key_id());
  }
  return util::utils::GetFreeNTPKeyID(ids);
}

Error ClusterConfig::ConfigureNTPMasterAuth() {
  auto [id, err] = getLargestFreeNTPKeyID();
  if (err) return err;
  auto [key, keyErr] = util::utils::NewNTPMasterKey();
  if (keyErr) return keyErr;
  auto* info = Proto->mutable_ntp_settings()->mutable_master_auth_info();
  info->Clear();
  info->set_ntp_server_auth_key_id(id);
  info->set_ntp_server("ntp-master");
  info->set_ntp_server_auth_key_value(key);
  return Error();
}

util::errors::Result<bool> ClusterConfig::CheckAndUpdateNTPMasterAuth() {
  if (Proto->ntp_settings().has_master_auth_info()) {
    int32_t master = Proto->ntp_settings().master_auth_info().ntp_server_auth_key_id();
    bool clash = false;
    for (const auto& k : Proto->ntp_server_auth_keys_vec()) {
      if (k.ntp_server_auth_key_id() == master) {
        clash = true;
        break;
      }
    }
    if (!clash) return {false, Error()};
  }
  return {true, ConfigureNTPMasterAuth()};
}

}  // namespace tarvex::configs::data
