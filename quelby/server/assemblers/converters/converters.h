// Texts users read for v1 values, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quelby/server/data/public/cluster_enums.rec.h"

namespace quelby::server::assemblers::converters {

// The service's name in the cluster configuration ("quelby"); empty outside the service table.
std::string GetClusterServiceString(const data::public_::ClusterServiceName& v);
// The service named; a name outside the table gives 0 (never an error).
data::public_::ClusterServiceName ConvertClusterServiceName(std::string_view name);

void RegisterConvertersFlags();

}  // namespace quelby::server::assemblers::converters
