// Chassis of the cluster: listing, name and rack.
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/apps.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"

namespace quelby::cli::commands {

namespace v2 = ::quelby::restApi::v2::models;
using context::ExecutionContext;

namespace {

template <class T>
void Print(ExecutionContext* ec, const T& value) {
  output::Show(ec, "chassis", value, KChassisTemplate);
}

}  // namespace

void ListChassis(ExecutionContext* ec) {
  // The presence of id picks the single lookup, so an id given as 0 is still looked up.
  if (auto id = ec->GetInt64Ptr("id")) {
    auto [chassis, err] = output::Service(ec)->GetChassisByID(*id);
    if (output::Failed(ec, err)) return;
    Print(ec, output::ValueOf(chassis));
    return;
  }
  auto [list, err] = output::Service(ec)->ListChassis();
  if (output::Failed(ec, err)) return;
  // The bare list is printed, not the answer around it, so KChassisTemplate has to take both one
  // chassis and a list of them.
  Print(ec, output::ValueOf(list).Chassis);
}

void UpdateChassis(ExecutionContext* ec) {
  v2::Chassis chassis;
  // A rack id of 0 takes the chassis out of its rack.
  context::FillRecord(ec, &chassis);
  // The id travels twice: as this argument and in the record's ID field, which FillRecord sets
  // from the same parameter.
  auto [updated, err] = output::Service(ec)->UpdateChassisByID(ec->GetInt64("id"), chassis);
  if (output::Failed(ec, err)) return;
  Print(ec, output::ValueOf(updated));
}

}  // namespace quelby::cli::commands
