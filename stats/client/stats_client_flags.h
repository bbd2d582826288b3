// Settings and the rollup-function table of the statistics client.
#ifndef STATS_CLIENT_STATS_CLIENT_FLAGS_H_
#define STATS_CLIENT_STATS_CLIENT_FLAGS_H_

#include <map>
#include <string>

#include "stats/base/entity_schema.pb.h"

namespace tarvex::stats::client {

using RollupFunctionType = tarvex::stats::EntitySchemaProto_TimeSeriesDescriptor_RollupFunction_Type;

const std::map<std::string, RollupFunctionType>& RollupFunctionStringToProto();

// Registers the setting and builds the table; once.
void InitStatsClient();

}  // namespace tarvex::stats::client

#endif  // STATS_CLIENT_STATS_CLIENT_FLAGS_H_
