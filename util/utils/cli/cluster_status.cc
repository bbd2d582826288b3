#include "util/utils/cli/cluster_status.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "util/goflag/goflag.h"
#include "util/utils/cli/quelby_cli/cli_log.h"
#include "util/utils/cli/quelby_cli/quelby_cli.h"

namespace util::utils::cli {

namespace {

std::string DefaultLocalSnapFsCommandPath() {
  const char* top = std::getenv("TOP");
  std::string dir = top ? top : "";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string rel = "build/ostrel/snap_fs/test/ostrel_snap_fs_command";
  if (dir.empty()) return rel;
  return dir == "/" ? "/" + rel : dir + "/" + rel;
}

// Accepted on the command line; nothing in the creator reads them.
[[maybe_unused]] std::string* const local_ostrel_snap_fs_command_path = goflag::String(
    "local_ostrel_snap_fs_command_path", DefaultLocalSnapFsCommandPath(),
    "Local path to the ostrel_snap_fs_command binary. This will be deployed onto the nodes "
    "under test.");
[[maybe_unused]] std::string* const ostrel_snap_fs_command_path =
    goflag::String("ostrel_snap_fs_command_path", "/home/tarvex/test/bin/ostrel_snap_fs_command",
                   "Path to the ostrel_snap_fs_command binary on the nodes.");

bool KeyIs(const std::string& key, const char* want) {
  size_t n = std::char_traits<char>::length(want);
  if (key.size() != n) return false;
  for (size_t i = 0; i < n; i++) {
    if (std::tolower(static_cast<unsigned char>(key[i])) !=
        std::tolower(static_cast<unsigned char>(want[i])))
      return false;
  }
  return true;
}

const char* KindName(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    default: return "number";
  }
}

// Decoding of one member into its field; false with *err on a type mismatch.
struct Decoder {
  std::string* err;

  bool Mismatch(const nlohmann::json& v, const char* field, const char* type) {
    *err = std::string("json: cannot unmarshal ") + KindName(v) +
           " into Go struct field ClusterStatusResp." + field + " of type " + type;
    return false;
  }
  bool Int(const nlohmann::json& v, const char* field, int bits, int64_t* out) {
    if (v.is_null()) return true;
    const char* type = bits == 64 ? "int64" : "int32";
    if (!v.is_number_integer() && !v.is_number_unsigned()) return Mismatch(v, field, type);
    const int64_t max = bits == 64 ? std::numeric_limits<int64_t>::max()
                                   : std::numeric_limits<int32_t>::max();
    const int64_t min = bits == 64 ? std::numeric_limits<int64_t>::min()
                                   : std::numeric_limits<int32_t>::min();
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(max)) {
      return Mismatch(v, field, type);
    }
    int64_t n = v.get<int64_t>();
    if (n < min || n > max) return Mismatch(v, field, type);
    *out = n;
    return true;
  }
  bool String(const nlohmann::json& v, const char* field, std::string* out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return Mismatch(v, field, "string");
    *out = v.get<std::string>();
    return true;
  }
  bool Bool(const nlohmann::json& v, const char* field, bool* out) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return Mismatch(v, field, "bool");
    *out = v.get<bool>();
    return true;
  }
  bool Object(const nlohmann::json& v, const char* field, nlohmann::json* out) {
    if (v.is_null()) return true;
    if (!v.is_object()) return Mismatch(v, field, "struct");
    *out = v;
    return true;
  }
  bool Array(const nlohmann::json& v, const char* field, nlohmann::json* out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return Mismatch(v, field, "slice");
    *out = v;
    return true;
  }
};

bool DecodeStatus(const std::string& output, ClusterStatusResp* s, std::string* err) {
  nlohmann::json doc = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    *err = output.find_first_not_of(" \t\r\n") == std::string::npos
               ? "unexpected end of JSON input"
               : "invalid character in JSON input";
    return false;
  }
  if (doc.is_null()) return true;
  if (!doc.is_object()) {
    *err = std::string("json: cannot unmarshal ") + KindName(doc) +
           " into Go value of type cli.ClusterStatusResp";
    return false;
  }
  Decoder d{err};
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const std::string& k = it.key();
    const nlohmann::json& v = it.value();
    int64_t n;
    bool ok = true;
    if (KeyIs(k, "clusterId")) {
      ok = d.Int(v, "clusterId", 64, &s->cluster_id);
    } else if (KeyIs(k, "incarnationId")) {
      ok = d.Int(v, "incarnationId", 64, &s->incarnation_id);
    } else if (KeyIs(k, "clusterName")) {
      ok = d.String(v, "clusterName", &s->cluster_name);
    } else if (KeyIs(k, "bulletinState")) {
      ok = d.Object(v, "bulletinState", &s->bulletin_state);
    } else if (KeyIs(k, "nodeStatus")) {
      ok = d.Array(v, "nodeStatus", &s->node_status);
    } else if (KeyIs(k, "systemAppStatus")) {
      ok = d.Array(v, "systemAppStatus", &s->system_app_status);
    } else if (KeyIs(k, "message")) {
      ok = d.String(v, "message", &s->message);
    } else if (KeyIs(k, "clusterConfig")) {
      ok = d.Object(v, "clusterConfig", &s->cluster_config);
    } else if (KeyIs(k, "currentUpgradeTicketHolder")) {
      ok = d.Int(v, "currentUpgradeTicketHolder", 64, &s->current_upgrade_ticket_holder);
    } else if (KeyIs(k, "currentRestartTicketHolder")) {
      ok = d.Int(v, "currentRestartTicketHolder", 64, &s->current_restart_ticket_holder);
    } else if (KeyIs(k, "isServiceStateSynced")) {
      ok = d.Bool(v, "isServiceStateSynced", &s->is_service_state_synced);
    } else if (KeyIs(k, "healingStatus")) {
      ok = d.String(v, "healingStatus", &s->healing_status);
    } else if (KeyIs(k, "ipPreference")) {
      n = s->ip_preference;
      ok = d.Int(v, "ipPreference", 32, &n);
      s->ip_preference = static_cast<int32_t>(n);
    } else if (KeyIs(k, "airgapConfig")) {
      ok = d.Object(v, "airgapConfig", &s->airgap_config);
    }
    if (!ok) return false;
  }
  return true;
}

std::string Nested(const nlohmann::json& v, const char* empty) {
  return v.is_null() ? empty : v.dump();
}

}  // namespace

std::string ClusterStatusResp::ToString() const {
  return "&{ClusterId:" + std::to_string(cluster_id) +
         " IncarnationId:" + std::to_string(incarnation_id) + " ClusterName:" + cluster_name +
         " BulletinState:" + Nested(bulletin_state, "<nil>") +
         " NodeStatus:" + Nested(node_status, "[]") +
         " SystemAppStatus:" + Nested(system_app_status, "[]") + " Message:" + message +
         " ClusterConfig:" + Nested(cluster_config, "<nil>") +
         " CurrentUpgradeTicketHolder:" + std::to_string(current_upgrade_ticket_holder) +
         " CurrentRestartTicketHolder:" + std::to_string(current_restart_ticket_holder) +
         " IsServiceStateSynced:" + (is_service_state_synced ? "true" : "false") +
         " HealingStatus:" + healing_status + " IpPreference:" + std::to_string(ip_preference) +
         " AirgapConfig:" + Nested(airgap_config, "<nil>") + "}";
}

bool ParseClusterStatusJson(const std::string& output, ClusterStatusResp* status, std::string* err) {
  *status = ClusterStatusResp();
  quelby_cli::CliError cli_err = quelby_cli::HasCliError(output);
  if (cli_err.found) {
    *err = "Failed to get cluster status: errcode: " + std::to_string(cli_err.code) +
           ", msg: " + cli_err.message;
    return false;
  }
  ClusterStatusResp decoded;
  std::string why;
  if (!DecodeStatus(output, &decoded, &why)) {
    quelby_cli::LogError("Error:" + why + " while unmarshalling server response.");
    *err = "Failed to unmarshal cluster status response";
    return false;
  }
  *status = std::move(decoded);
  return true;
}

}  // namespace util::utils::cli
