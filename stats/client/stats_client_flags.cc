#include "stats/client/stats_client_flags.h"

#include "util/goflag/flag_table.h"

namespace tarvex::stats::client {

namespace {

using RF = tarvex::stats::EntitySchemaProto_TimeSeriesDescriptor_RollupFunction;

constexpr goflag::FlagDef kFlags[] = {
    {"log_stats_rpc_requests", goflag::FlagType::kBool, "false",
     "Indicates whether to enable logging of stats rpc request and response"},
};

std::map<std::string, RollupFunctionType>& Table() {
  static auto* m = new std::map<std::string, RollupFunctionType>();
  return *m;
}

}  // namespace

const std::map<std::string, RollupFunctionType>& RollupFunctionStringToProto() { return Table(); }

void InitStatsClient() {
  static bool done = false;
  if (done) return;
  done = true;
  goflag::RegisterFlagTable(kFlags);
  Table() = {{"kSum", RF::kSum},       {"kAverage", RF::kAverage}, {"kCount", RF::kCount},
             {"kMax", RF::kMax},       {"kMin", RF::kMin},         {"kMedian", RF::kMedian},
             {"kPct95", RF::kPercentile95}, {"kLatest", RF::kLatest}, {"kRate", RF::kRate}};
}

}  // namespace tarvex::stats::client
