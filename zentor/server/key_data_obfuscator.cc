#include "zentor/server/key_data_obfuscator.h"

#include <gflags/gflags.h>
#include <re2/re2.h>

#include <utility>

#include "configs/cluster_config.pb.h"
#include "configs/node_config.pb.h"
#include "quelby/base/tenants.pb.h"
#include "quelby/base/users.pb.h"
#include "util/proto/text.h"

DEFINE_bool(enable_key_data_obfuscation, true, "To limit the key data sent to a zentor client in a tenant Environment");
DEFINE_bool(is_key_data_obfuscation_permissive, false,
            "Start the clipped records sent to a tenant's zentor client from a full copy and reduce only their "
            "tenant-scoped parts (by default they start empty).");
DEFINE_string(zentor_key_whitelist_for_tenants_iregex, "",
              "When not empty, a case-insensitive regular expression in POSIX extended syntax (RE2): a key in "
              "which it finds no match is returned to a tenant's zentor client with an empty value.");

namespace tarvex::zentor::server {
namespace {

// Memory a whitelist pattern may take; larger ones are refused.
constexpr int64_t kWhitelistMaxMemBytes = 1 << 20;

// A compiled whitelist pattern. RE2: no recursion and linear-time
// searches, so no pattern (200 nested groups, say) exhausts the stack of
// the thread that sets or uses it; patterns nested past RE2's depth limit or
// over the memory bound do not compile.
class Pattern {
 public:
  explicit Pattern(const std::string& text) : re_(text, Options()) {}

  bool ok() const { return re_.ok(); }
  const std::string& error() const { return re_.error(); }
  // An unanchored search.
  bool FoundIn(const std::string& key) const { return re_.ok() && RE2::PartialMatch(key, re_); }

 private:
  static RE2::Options Options() {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_posix_syntax(true);
    options.set_case_sensitive(false);
    options.set_max_mem(kWhitelistMaxMemBytes);
    return options;
  }
  RE2 re_;
};

bool ValidateWhitelist(const char* flag, const std::string& value) {
  if (value.empty()) return true;
  const Pattern pattern(value);
  if (pattern.ok()) return true;
  LOG(ERROR) << "--" << flag << ": not a valid regular expression (" << pattern.error() << "): " << value;
  return false;
}
DEFINE_validator(zentor_key_whitelist_for_tenants_iregex, &ValidateWhitelist);

struct RecordTexts {
  const char* parse_failure;
  const char* full;
  const char* clipped;
  const char* serialize_failure;
};

// The frame every clip function shares: parse, start the result empty (or
// as a full copy when permissive), run the record's steps, serialise.
// 'steps' moves what the tenant keeps from the parsed record into the result.
template <typename Record, typename Steps>
void ClipRecord(std::string* data, const std::string& tenant_id, const RecordTexts& texts, Steps steps) {
  if (data == nullptr) {
    LOG(WARNING) << "Nothing to clip: no data";
    return;
  }
  Record record;
  if (!record.ParseFromString(*data)) {
    // The bytes are not logged: the records hold secrets.
    LOG(ERROR) << texts.parse_failure << "(" << data->size() << " bytes, not shown)";
    data->clear();
    return;
  }
  VLOG(9) << texts.full << util::proto::CompactText(record);
  Record result;
  if (FLAGS_is_key_data_obfuscation_permissive) {
    LOG(WARNING) << "Using permissive key data obfuscation.";
    result = record;
  }
  steps(&record, &result, tenant_id);
  VLOG(9) << texts.clipped << util::proto::CompactText(result);
  if (!result.IsInitialized() || !result.SerializeToString(data)) {
    LOG(ERROR) << texts.serialize_failure;
    data->clear();
  }
}

// Filters 'from' in place with 'keep' and puts it in place of 'to'.
template <typename T, typename Pred>
void MoveKept(google::protobuf::RepeatedPtrField<T>* from, google::protobuf::RepeatedPtrField<T>* to, Pred keep) {
  KeyDataObfuscator::KeepIf(from, keep);
  to->Swap(from);
}

template <typename T>
auto Equals(const std::string& tenant_id) {
  return [&tenant_id](const T& e) { return e.tenant_id() == tenant_id; };
}
template <typename T>
auto ListsTenant(const std::string& tenant_id) {
  return [&tenant_id](const T& e) { return KeyDataObfuscator::Lists(e.tenant_id_vec(), tenant_id); };
}

}  // namespace

const std::unordered_map<std::string, KeyDataObfuscator::ClipFn> KeyDataObfuscator::kAllSupportedZentorKeysVtable = {
    {configs::NodeConfigProto::default_instance().cluster_config_key(), &KeyDataObfuscator::ClipClusterConfigKeyData},
    {configs::NodeConfigProto::default_instance().quelby_tenants_key(), &KeyDataObfuscator::ClipQuelbyTenantsKeyData},
    {configs::NodeConfigProto::default_instance().quelby_users_key(), &KeyDataObfuscator::ClipQuelbyUsersKeyData},
};

void KeyDataObfuscator::MaybeClipKeyData(const std::string& key, std::string* data, const std::string& tenant_id) {
  if (tenant_id.empty()) {
    VLOG(1) << "Nothing to clip: tenant_id empty";
    return;
  }
  if (data == nullptr) {
    LOG(WARNING) << "Nothing to clip: no data";
    return;
  }
  const std::string& whitelist = FLAGS_zentor_key_whitelist_for_tenants_iregex;
  if (!whitelist.empty()) {
    const Pattern pattern(whitelist);
    if (!pattern.FoundIn(key)) {
      // A pattern that does not compile lets nothing through.
      LOG(WARNING) << "Clearing key data as key doesn't match the supplied regex filter "
                      "(--zentor_key_whitelist_for_tenants_iregex): "
                   << key << ", " << whitelist << (pattern.ok() ? "" : " (not a valid regular expression)");
      data->clear();
      return;
    }
  }
  if (!FLAGS_enable_key_data_obfuscation) {
    LOG(WARNING) << "Key data obfuscation disabled.";
    return;
  }
  LOG(INFO) << "MaybeClipKeyData called for key: " << key;
  const auto it = kAllSupportedZentorKeysVtable.find(key);
  if (it != kAllSupportedZentorKeysVtable.end()) it->second(data, tenant_id);
}

void KeyDataObfuscator::MaybeClipKeyData(stub::ClientNotification* notification, const std::string& tenant_id) {
  if (!notification->has_key_watch_notification()) {
    VLOG(1) << "Nothing to clip: Not a key watch notification";
    return;
  }
  auto* watch = notification->mutable_key_watch_notification();
  MaybeClipKeyData(watch->key(), watch->has_value() ? watch->mutable_value() : nullptr, tenant_id);
}

void KeyDataObfuscator::ClipQuelbyTenantsKeyData(std::string* data, const std::string& tenant_id) {
  static constexpr RecordTexts kTexts = {"Failed to parse quelby_tenants (quelby::Tenants) from data: ",
                                         "Full quelby_tenants: ", "Clipped quelby_tenants: ",
                                         "Failed to serialize quelby_tenants message"};
  ClipRecord<quelby::Tenants>(data, tenant_id, kTexts, [](quelby::Tenants* in, quelby::Tenants* out, const auto& t) {
    MoveKept(in->mutable_tenant_vec(), out->mutable_tenant_vec(), Equals<quelby::Tenant>(t));
  });
}

void KeyDataObfuscator::ClipQuelbyUsersKeyData(std::string* data, const std::string& tenant_id) {
  using quelby::UsersProto;
  static constexpr RecordTexts kTexts = {"Failed to parse quelby_users (quelby::UsersProto) from data: ",
                                         "Full quelby_users: ", "Clipped quelby_users: ",
                                         "Failed to serialize quelby_users message"};
  ClipRecord<UsersProto>(data, tenant_id, kTexts, [](UsersProto* in, UsersProto* out, const auto& t) {
    MoveKept(in->mutable_user_vec(), out->mutable_user_vec(), Equals<UsersProto::User>(t));
    ClipRepeatedPtrFieldForTenant(in->mutable_custom_role_vec(), t);
    out->mutable_custom_role_vec()->Swap(in->mutable_custom_role_vec());
    ClipRepeatedPtrFieldForTenant(in->mutable_seeded_role_vec(), t);
    out->mutable_seeded_role_vec()->Swap(in->mutable_seeded_role_vec());
    MoveKept(in->mutable_group_vec(), out->mutable_group_vec(),
             [&t](const UsersProto::Group& g) { return g.tenant_id() == t || Lists(g.tenant_id_vec(), t); });
  });
}

void KeyDataObfuscator::ClipClusterConfigKeyData(std::string* data, const std::string& tenant_id) {
  using configs::ClusterConfigProto;
  static constexpr RecordTexts kTexts = {"Failed to parse cluster_config (configs::ClusterConfigProto) from data: ",
                                         "Full cluster_config: ", "Clipped cluster_config: ",
                                         "Failed to serialize cluster_config message"};
  ClipRecord<ClusterConfigProto>(data, tenant_id, kTexts, [](ClusterConfigProto* in, ClusterConfigProto* out,
                                                             const std::string& t) {
    MoveKept(in->mutable_remote_cluster_vec(), out->mutable_remote_cluster_vec(),
             Equals<ClusterConfigProto::RemoteCluster>(t));
    ClipRepeatedPtrFieldForTenant(in->mutable_zone_vec(), t);
    out->mutable_zone_vec()->Swap(in->mutable_zone_vec());
    MoveKept(in->mutable_swift_config_vec(), out->mutable_swift_config_vec(),
             Equals<ClusterConfigProto::SwiftConfig>(t));
    MoveKept(in->mutable_view_box_vec(), out->mutable_view_box_vec(), ListsTenant<ClusterConfigProto::ViewBox>(t));
    MoveKept(in->mutable_vault_vec(), out->mutable_vault_vec(), ListsTenant<ClusterConfigProto::Vault>(t));
    MoveKept(in->mutable_idp_configuration()->mutable_idp_service_vec(),
             out->mutable_idp_configuration()->mutable_idp_service_vec(), Equals<configs::IdpService>(t));

    auto* ad = out->mutable_active_directory_config();
    ad->set_enabled(in->active_directory_config().enabled());
    ad->set_disable_smb_auth(in->active_directory_config().disable_smb_auth());
    MoveKept(in->mutable_active_directory_config()->mutable_provider_vec(), ad->mutable_provider_vec(),
             ListsTenant<ClusterConfigProto::ActiveDirectoryConfig::ActiveDirectoryProvider>(t));

    auto* ldap = out->mutable_ldap_config();
    ldap->set_enabled(in->ldap_config().enabled());
    MoveKept(in->mutable_ldap_config()->mutable_provider_vec(), ldap->mutable_provider_vec(),
             ListsTenant<ClusterConfigProto::LdapConfig::LdapProvider>(t));

    ClipMapForTenant(in->mutable_nis_config()->mutable_nis_domain_provider_map(), t);
    out->mutable_nis_config()->Swap(in->mutable_nis_config());
    ClipMapForTenant(in->mutable_kerberos_config()->mutable_kerberos_provider_map(), t);
    out->mutable_kerberos_config()->Swap(in->mutable_kerberos_config());

    MoveKept(in->mutable_cluster_network_vec(), out->mutable_cluster_network_vec(),
             [&t](const ClusterConfigProto::Vlan& v) {
               return v.tenant_id() == t || v.all_tenant_access() || v.tenant_sharing_mode();
             });
    for (auto& vlan : *out->mutable_cluster_network_vec()) ClipRepeatedPtrFieldForTenant(vlan.mutable_zone_vec(), t);

    out->set_cluster_id(in->cluster_id());
    out->set_cluster_incarnation_id(in->cluster_incarnation_id());
    out->set_cluster_name(in->cluster_name());
    out->set_multi_tenancy_enabled(in->multi_tenancy_enabled());
    out->set_winbind_krb5_locator_plugin_enabled(in->winbind_krb5_locator_plugin_enabled());
    out->set_local_auth_domain_name(in->local_auth_domain_name());
  });
}

}  // namespace tarvex::zentor::server
