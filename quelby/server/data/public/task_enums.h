// Side tables of the statistics roll-up function: by name, and to the
// statistics schema's roll-up enumeration. Built once on first use and never
// changed; any thread may read them.
#pragma once

#include <map>
#include <string>

#include "quelby/server/data/public/task_enums.rec.h"
#include "stats/base/entity_schema.pb.h"

namespace quelby::server::data::public_ {

using RollupFunctionProto = tarvex::stats::EntitySchemaProto_TimeSeriesDescriptor_RollupFunction_Type;

// Name ("sum" ... "rate") to number.
const std::map<std::string, RollupFunction>& RollupFunctionValue();

// Each number to the schema value of the same number (kSum ... kRate).
const std::map<RollupFunction, RollupFunctionProto>& RollupFunctionValueToProto();

}  // namespace quelby::server::data::public_
