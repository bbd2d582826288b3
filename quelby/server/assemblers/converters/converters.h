// Texts users read for v1 values, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quelby/server/data/public/cluster_enums.rec.h"
#include "quelby/server/data/public/file_services.rec.h"

namespace quelby::server::assemblers::converters {

// The service's name in the cluster configuration ("quelby"); empty outside the service table.
std::string GetClusterServiceString(const data::public_::ClusterServiceName& v);
// The service named; a name outside the table gives 0 (never an error).
data::public_::ClusterServiceName ConvertClusterServiceName(std::string_view name);

// Who else may use an open file: "read", "write", "delete" joined by ",",
// or "none" (also with no open).
std::string ConvertFileOpenSharingModes(const data::public_::SmbActiveOpen* open);
// One access right ("read-data", ...; "unknown-access: %d" outside the table).
std::string ConvertFileOpenAccessInfo(data::public_::SmbFileAccess access);
// The open's access rights joined by ",", or "none".
std::string ConvertFileOpenAccessInfoList(const data::public_::SmbActiveOpen& open);

void RegisterConvertersFlags();

}  // namespace quelby::server::assemblers::converters
