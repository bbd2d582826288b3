// Racks: a name, a location and the chassis they hold, kept by the cluster
// under the v2 path "racks".
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/rack_executors.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/restApi/v2/models/models.rec.h"

namespace quelby::cli::commands {

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "rack";

namespace v2 = ::quelby::restApi::v2::models;
using context::ExecutionContext;
using namespace output;

bool IsJson(ExecutionContext* ec) {
  const std::string& f = ec->Ctx->PrintFormat;
  return f == "json" || f == "prettyjson";
}

// The given ones of name, location and chassis ids.
v2::Rack RackOf(ExecutionContext* ec) {
  v2::Rack rack;
  context::FillRecord(ec, &rack);
  return rack;
}

}  // namespace

void AddRack(ExecutionContext* ec) {
  v2::Racks racks;
  racks.Racks_ = {record::MakePtr(RackOf(ec))};
  auto [created, err] = Service(ec)->AddRack(racks);
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(created).Racks_, KRackTemplate);
}

void ListRacks(ExecutionContext* ec) {
  if (auto id = ec->GetInt64Ptr("id")) {
    auto [rack, err] = Service(ec)->GetRackByID(*id);
    if (Failed(ec, err)) return;
    output::Show(ec, kKey, ValueOf(rack), KRackTemplate);
    return;
  }
  auto [racks, err] = Service(ec)->ListRacks();
  if (Failed(ec, err)) return;
  v2::Racks all = ValueOf(racks);
  // Text shows the success line alone; JSON the empty list alone, so the
  // output stays one document.
  if (all.Racks_.empty() && !IsJson(ec)) {
    Success(ec, "No racks configured in cluster.\n");
    return;
  }
  output::Show(ec, kKey, all.Racks_, KRackTemplate);
}

void UpdateRack(ExecutionContext* ec) {
  auto [rack, err] = Service(ec)->UpdateRackByID(ec->GetInt64("id"), RackOf(ec));
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(rack), KRackTemplate);
}

}  // namespace quelby::cli::commands
