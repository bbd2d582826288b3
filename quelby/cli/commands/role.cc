// Handlers of the role entity: named sets of privileges.
#include "quelby/cli/commands/role.h"

#include <cctype>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/data/public/users.rec.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "role";

namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using namespace output;

}  // namespace

std::vector<std::string>& convertStringSliceToUpper(std::vector<std::string>& list) {
  for (std::string& s : list)
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return list;
}

void CreateRole(ExecutionContext* ec) {
  std::vector<std::string> privileges = ec->GetStringSlice("privileges");
  pub::RoleCreateParameters params;
  context::FillRecord(ec, &params);
  params.RoleParameters.Privileges = SliceOrNil(convertStringSliceToUpper(privileges));
  auto [role, err] = Service(ec)->CreateRole(params);
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(role), KRoleDetailsTemplate);
}

void ListRoles(ExecutionContext* ec) {
  pub::RoleQueryParameters q;
  context::FillRecord(ec, &q);
  auto [roles, err] = Service(ec)->ListRoles(std::move(q));
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, roles, KRoleDetailsTemplate);
}

void UpdateRole(ExecutionContext* ec) {
  const std::string name = ec->GetString("name");
  pub::RoleQueryParameters q;
  q.Name = name;
  auto [roles, err] = Service(ec)->ListRoles(std::move(q));
  if (Failed(ec, err)) return;
  if (roles.empty()) {
    Error(ec, record::GoSprintf("Role %q does not exist.", {name}));
    return;
  }
  pub::Role role = roles.front();
  context::FillRecord(ec, &role);
  if (std::vector<std::string> privileges = ec->GetStringSlice("privileges"); !privileges.empty())
    role.Privileges = SliceOrNil(convertStringSliceToUpper(privileges));
  auto [updated, updateErr] = Service(ec)->UpdateRole(role);
  if (Failed(ec, updateErr)) return;
  output::Show(ec, kKey, ValueOf(updated), KRoleDetailsTemplate);
}

void DeleteRoles(ExecutionContext* ec) {
  const std::vector<std::string> names = ec->GetStringSlice("names");
  pub::RoleDeleteParameters params;
  params.Names = SliceOrNil(names);
  params.Names.MakeNonNil();
  if (Failed(ec, Service(ec)->DeleteRoles(params))) return;
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : ", ") + n;
  Success(ec, "Roles '" + (names.empty() ? std::string("-") : joined) + "' got deleted.");
}

}  // namespace quelby::cli::commands
