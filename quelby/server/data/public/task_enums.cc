/*
 * Turns the enumeration's own list of name and number pairs into two lookup tables, one keyed by
 * name and one leading to the schema's enumeration. Each table is filled inside a function-local
 * static, so the first caller builds it and later callers get the same object. The maps are never
 * deleted, which keeps the returned references valid even during program exit.
 */
#include "quelby/server/data/public/task_enums.h"

namespace quelby::server::data::public_ {

const std::map<std::string, RollupFunction>& RollupFunctionValue() {
  static const auto* table = [] {
    auto* m = new std::map<std::string, RollupFunction>();
    for (const auto& [name, number] : EnumInfoFor(RollupFunction{}).values)
      m->emplace(name, static_cast<RollupFunction>(number));
    return m;
  }();
  return *table;
}

const std::map<RollupFunction, RollupFunctionProto>& RollupFunctionValueToProto() {
  static const auto* table = [] {
    auto* m = new std::map<RollupFunction, RollupFunctionProto>();
    for (const auto& [name, number] : EnumInfoFor(RollupFunction{}).values) {
      (void)name;
      // A number the schema does not declare gets no entry, so a value found by name may still
      // have no schema counterpart here.
      if (tarvex::stats::EntitySchemaProto_TimeSeriesDescriptor_RollupFunction_Type_IsValid(static_cast<int>(number)))
        m->emplace(static_cast<RollupFunction>(number), static_cast<RollupFunctionProto>(number));
    }
    return m;
  }();
  return *table;
}

}  // namespace quelby::server::data::public_
