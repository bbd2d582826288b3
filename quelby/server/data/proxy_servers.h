// Text converters of the proxy server type and schemes, used to show the
// cluster configuration's proxy settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quelby/server/data/cluster_settings.rec.h"

namespace quelby::server::data {

// The schema's type names without their "k" ("All", "Management", ...).
std::vector<std::string> GetAllProxyServerTypeStrs();
// GetAllProxyServerTypeStrs() as computed once.
const std::vector<std::string>& KAllProxyServerTypeStrs();
// The entry equal to s ignoring (Unicode) case, with *found; "" otherwise.
std::string SanitizeProxyTypeStr(std::string_view s, bool* found);

// "CloudTiering" in any case -> 5; 0 with "Invalid proxy server type: %s".
ProxyServerType ConvertStringToProxyServerType(std::string_view s, std::string* err);
// 5 -> "CloudTiering"; "" with "Invalid proxy server type code: %d".
std::string ConvertProxyServerTypeToString(ProxyServerType v, std::string* err);

// Bit 1 "http", bit 2 "https"; false with "Invalid proxy server scheme
// code: %d" for any other bit.
bool ConvertProxyServerSchemesToStrings(ProxyServerSchemes v, std::vector<std::string>* out, std::string* err);
// "http"/"https" in any case; 0 with "Invalid proxy server schemes: %s" for
// the first other text.
ProxyServerSchemes ConvertStringsToProxyServerSchemes(const std::vector<std::string>& texts, std::string* err);
// The scheme texts joined by ","; "" when a bit has no text.
std::string String(ProxyServerSchemes v);

}  // namespace quelby::server::data
