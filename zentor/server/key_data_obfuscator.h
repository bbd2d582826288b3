// Reduces the key values a coordination server returns to a client of a
// tenant to what concerns that tenant. The key lookup and watch tasks call
// MaybeClipKeyData on the value of their result, the notification delivery on
// every key-watch notification it hands to a session. Only the value sent
// out changes; the stored value is untouched.
//
// For a client of no tenant nothing changes. For a tenant client a key
// outside --zentor_key_whitelist_for_tenants_iregex (when set) reads as an
// empty value, and the cluster configuration, the tenants list and the users
// record are replaced by copies holding only the tenant's parts
// (--enable_key_data_obfuscation). A value that does not parse as its record
// reaches the tenant client empty.
//
// The tenant of a request is the one its session recorded when it was
// established (TenantOf), never a tenant id the client sends with the
// request. A tenant client may read and watch keys but never update or
// delete one, whatever --enable_key_data_obfuscation says: the update task
// refuses when IsTenantClient(session record) is true.
//
// Static functions without state: any thread may call them at any time; they
// read only the flags and a table built once. No callbacks.
#ifndef ZENTOR_SERVER_KEY_DATA_OBFUSCATOR_H_
#define ZENTOR_SERVER_KEY_DATA_OBFUSCATOR_H_

#include <gflags/gflags_declare.h>
#include <glog/logging.h>
#include <google/protobuf/repeated_ptr_field.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "zentor/server/db/record.pb.h"
#include "zentor/server/stub/zentor.pb.h"

DECLARE_bool(enable_key_data_obfuscation);
DECLARE_bool(is_key_data_obfuscation_permissive);
DECLARE_string(zentor_key_whitelist_for_tenants_iregex);

namespace tarvex::zentor::server {

class KeyDataObfuscator {
 public:
  KeyDataObfuscator() = delete;

  // Clips '*data' (may be null) in place for a client of 'tenant_id'; an
  // empty tenant id leaves it alone.
  static void MaybeClipKeyData(const std::string& key, std::string* data, const std::string& tenant_id);
  // The same for the value of a key-watch notification; other notifications
  // are left alone.
  static void MaybeClipKeyData(stub::ClientNotification* notification, const std::string& tenant_id);

  // The tenant a session's requests act for, and whether it has one.
  static const std::string& TenantOf(const SessionRecord& session) { return session.tenant_id(); }
  static bool IsTenantClient(const SessionRecord& session) { return !TenantOf(session).empty(); }

  // The clip functions of the supported keys: each replaces '*data' by the
  // clipped record, or by the empty text when it does not parse.
  static void ClipClusterConfigKeyData(std::string* data, const std::string& tenant_id);
  static void ClipQuelbyTenantsKeyData(std::string* data, const std::string& tenant_id);
  static void ClipQuelbyUsersKeyData(std::string* data, const std::string& tenant_id);

  // Keeps, in their order, the elements whose tenant_id is 'tenant_id'.
  template <typename T>
  static void ClipRepeatedPtrFieldForTenant(google::protobuf::RepeatedPtrField<T>* field,
                                            const std::string& tenant_id) {
    if (field == nullptr) {
      LOG(WARNING) << "Nothing to clip: empty repeated_ptr_field";
      return;
    }
    KeepIf(field, [&](const T& e) { return e.tenant_id() == tenant_id; });
  }

  // Keeps, in their order, the entries of a map field (repeated key/value
  // entries) whose value's tenant_id_vec lists 'tenant_id'.
  template <typename Entry>
  static void ClipMapForTenant(google::protobuf::RepeatedPtrField<Entry>* map, const std::string& tenant_id) {
    if (map == nullptr) {
      LOG(WARNING) << "Nothing to clip: empty map";
      return;
    }
    KeepIf(map, [&](const Entry& e) { return Lists(e.value().tenant_id_vec(), tenant_id); });
  }

  using ClipFn = void (*)(std::string* data, const std::string& tenant_id);
  // Key name (the node configuration's default) to its clip function.
  static const std::unordered_map<std::string, ClipFn> kAllSupportedZentorKeysVtable;

  // Keeps, in their order, the elements for which 'keep' is true.
  template <typename T, typename Pred>
  static void KeepIf(google::protobuf::RepeatedPtrField<T>* field, Pred keep) {
    int kept = 0;
    for (int i = 0; i < field->size(); ++i) {
      if (!keep(field->Get(i))) continue;
      if (i != kept) field->SwapElements(i, kept);
      ++kept;
    }
    while (field->size() > kept) field->RemoveLast();
  }

  // Whether 'ids' holds 'tenant_id'.
  static bool Lists(const google::protobuf::RepeatedPtrField<std::string>& ids, const std::string& tenant_id) {
    return std::find(ids.begin(), ids.end(), tenant_id) != ids.end();
  }
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_KEY_DATA_OBFUSCATOR_H_
