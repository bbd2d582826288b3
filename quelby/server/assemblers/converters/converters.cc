#include "quelby/server/assemblers/converters/converters.h"

#include <iterator>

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

std::string NoneIfEmpty(std::string s) {
  size_t b = s.find_first_not_of(',');
  s.erase(0, b == std::string::npos ? s.size() : b);
  return s.empty() ? "none" : s;
}

}  // namespace

std::string ConvertFileOpenSharingModes(const data::public_::SmbActiveOpen* open) {
  std::string modes;
  if (open) {
    if (open->OthersCanRead.value_or(false)) modes += "read";
    if (open->OthersCanWrite.value_or(false)) modes += ",write";
    if (open->OthersCanDelete.value_or(false)) modes += ",delete";
  }
  return NoneIfEmpty(std::move(modes));
}

std::string ConvertFileOpenAccessInfo(data::public_::SmbFileAccess access) {
  // "maxium-allowed" is the service's spelling.
  static constexpr const char* kTexts[] = {
      "read-data",   "write-data",  "append-data",  "read-ext-attr", "write-ext-attr",
      "execute",     "delete-child", "read-attr",   "write-attr",    "delete",
      "read-control", "write-DAC",  "write-owner",  "synchronize",   "access-system-security",
      "maxium-allowed", "generic-all", "generic-execute", "generic-write", "generic-read",
  };
  const auto n = static_cast<int64_t>(access);
  if (n >= 0 && n < static_cast<int64_t>(std::size(kTexts))) return kTexts[n];
  return "unknown-access: " + std::to_string(n);
}

std::string ConvertFileOpenAccessInfoList(const data::public_::SmbActiveOpen& open) {
  std::string list;
  for (const auto& access : open.AccessInfoList) list += "," + ConvertFileOpenAccessInfo(access);
  return NoneIfEmpty(std::move(list));
}

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"is_v1_syslog_config_disabled", goflag::FlagType::kBool, "true", "Specify if v1 syslog config API is disabled."},
};
}  // namespace

void RegisterConvertersFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace quelby::server::assemblers::converters
