#include "quelby/server/assemblers/converters/converters.h"

#include "quelby/server/assemblers/converters/service_names.rec.h"
#include "util/goflag/flag_table.h"
#include "util/record/json.h"

namespace quelby::server::assemblers::converters {

using ServiceName = ClusterConfigProto_Bulletin_ServiceName;

std::string GetClusterServiceString(const data::public_::ClusterServiceName& v) {
  std::optional<ServiceName> s = static_cast<ServiceName>(v);
  std::string out;
  if (!record::ToJson(s, &out)) return "";
  size_t b = 0, n = out.size();
  while (b < n && out[b] == '"') ++b;
  while (n > b && out[n - 1] == '"') --n;
  return out.substr(b, n - b);
}

data::public_::ClusterServiceName ConvertClusterServiceName(std::string_view name) {
  // The text read as a JSON string, its error ignored: a miss leaves 0.
  std::optional<ServiceName> s;
  std::string json = "\"" + std::string(name) + "\"";
  if (!record::FromJson(json, &s) || !s) return static_cast<data::public_::ClusterServiceName>(0);
  return static_cast<data::public_::ClusterServiceName>(*s);
}

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"is_v1_syslog_config_disabled", goflag::FlagType::kBool, "true", "Specify if v1 syslog config API is disabled."},
};
}  // namespace

void RegisterConvertersFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace quelby::server::assemblers::converters
