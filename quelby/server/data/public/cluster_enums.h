// Converters of the cluster enumerations and the per-service flag override
// parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelby/server/data/public/cluster_enums.rec.h"
#include "util/hal/service_gflags.rec.h"

namespace quelby::server::data::public_ {

// Converter pairs: the text and an error (empty on success). The text is
// set even with an error ("kInvalid" for an operation, else empty); the
// value-from-text side stores the type's "invalid" number on a miss.
std::string ConvertOperationTypeToString(OperationType v, std::string* err);
OperationType ConvertStringToOperationType(std::string_view s, std::string* err);
std::string ConvertClusterTypeToString(ClusterType v, std::string* err);
ClusterType ConvertStringToClusterType(std::string_view s, std::string* err);
std::string ConvertStorageTierTypeToString(StorageTierType v, std::string* err);
StorageTierType ConvertStringToStorageTierType(std::string_view s, std::string* err);

// "kInvalid" outside the table.
std::string String(OperationType v);
// The display text ("Virtual ROBO"); "Physical" for no value, empty outside
// the table.
std::string String(const std::optional<ClusterType>& v);

// A rate from its name in any case ("noactivity"); nullopt with
// "Unknown IO rate %q" otherwise.
std::optional<BackgroundIORate> GetBackgroundIORateEnum(std::string_view text, std::string* err);

// "svc:flag:value;svc:flag:value" -> one entry per service in first-seen
// order; false with the error for an item with fewer than two colons.
bool ConvertStringToServicesGflags(std::string_view text, record::Slice<util::hal::ServiceGflags>* out,
                                   std::string* err);

}  // namespace quelby::server::data::public_
