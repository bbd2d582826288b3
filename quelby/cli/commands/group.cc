// Handlers of the group entity: the cluster's user groups and the SMB
// principals they hold.
#include "quelby/cli/commands/group.h"

#include "glog/glog.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/commands/user.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/data/public/users.rec.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "group";

namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using namespace output;

// The group of that name in the domain, as the service lists it; none after
// a reported failure.
std::optional<pub::Group> LookUp(ExecutionContext* ec, const std::string& name, const std::string& domain) {
  // Name and domain narrow the listing, but the answer is checked again below before anything is
  // changed on the strength of it.
  pub::GroupQueryParameters q;
  q.Name = name;
  q.Domain = domain;
  auto [groups, err] = Service(ec)->ListGroups(std::move(q));
  if (Failed(ec, err)) return std::nullopt;
  if (groups.empty()) {
    Error(ec, record::GoSprintf("Group %q does not exist.", {name}));
    return std::nullopt;
  }
  const pub::Group& g = groups.front();
  const std::optional<std::string>& returned = g.GroupParameters.GroupKey.Name;
  // Only the first listed group is considered and its name must match exactly: asking for "ops"
  // and getting "ops2" ends here. An unset name is a mismatch too and prints as empty text.
  if (!returned || *returned != name) {
    const std::string message = "Incorrect group. Requested: " + name + " Returned: " + returned.value_or("");
    glog::Error(message);
    Error(ec, message);
    return std::nullopt;
  }
  // Returned as a copy, so callers can edit its GroupParameters freely and then pass them to
  // Write.
  return g;
}

// Sends the complete parameters, not a difference. Callers therefore begin with the group from
// LookUp, which keeps the fields they do not touch.
void Write(ExecutionContext* ec, const pub::GroupParameters& params) {
  auto [updated, err] = Service(ec)->UpdateGroup(params);
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(updated), KGroupDetailsTemplate);
}

}  // namespace

// Each create parameter carries a field path in its table, so FillRecord builds the whole record
// without any reading by hand.
void CreateGroup(ExecutionContext* ec) {
  pub::GroupParameters p;
  context::FillRecord(ec, &p);
  auto [created, err] = Service(ec)->CreateGroup(std::move(p));
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(created), KGroupDetailsTemplate);
}

// The domain has no LOCAL default in this command, unlike in create, update and delete.
void ListGroups(ExecutionContext* ec) {
  pub::GroupQueryParameters q;
  context::FillRecord(ec, &q);
  auto [groups, err] = Service(ec)->ListGroups(std::move(q));
  if (Failed(ec, err)) return;
  output::Show(ec, "group", groups, KGroupDetailsTemplate);
}

// Roles not named on the command line stay as the group has them.
void UpdateGroup(ExecutionContext* ec) {
  std::optional<pub::Group> group = LookUp(ec, ec->GetString("name"), ec->GetString("domain"));
  if (!group) return;
  // Role names need translating before they fit the record, so they are converted here and a
  // failed conversion stops the update before anything is written.
  auto [roles, rolesErr] = getRolesFromRolesString(ec->GetStringSlice("roles"));
  if (rolesErr) {
    Error(ec, *rolesErr);
    return;
  }
  pub::GroupParameters& p = group->GroupParameters;
  // An empty list counts as not given: this command can replace a group's roles but not empty
  // them.
  if (!roles.empty()) p.Roles = SliceOrNil(roles);
  // Only users and description have field paths in the update table, so this call leaves the roles
  // set above and the group's key alone.
  context::FillRecord(ec, &p);
  Write(ec, p);
}

void DeleteGroups(ExecutionContext* ec) {
  const std::vector<std::string> names = ec->GetStringSlice("names");
  pub::GroupDeleteParameters params;
  // Set by hand because the names row has no field path; FillRecord then adds the domain.
  params.Names = SliceOrNil(names);
  context::FillRecord(ec, &params);
  if (Failed(ec, Service(ec)->DeleteGroups(params))) return;
  std::string joined;
  // For names a and b the message reads: Groups 'a, b' got deleted.
  for (const std::string& n : names) joined += (joined.empty() ? "" : ", ") + n;
  Success(ec, "Groups '" + (names.empty() ? std::string("-") : joined) + "' got deleted.");
}

void AddSmbPrincipal(ExecutionContext* ec) {
  // The group's domain is fixed because the command's domain parameter describes the principal,
  // not the group.
  std::optional<pub::Group> group = LookUp(ec, ec->GetString("name"), "LOCAL");
  if (!group) return;
  pub::SmbPrincipal principal;
  context::FillRecord(ec, &principal);
  pub::GroupParameters& p = group->GroupParameters;
  // Duplicates are judged by name alone, whatever the domain or SID. A principal given without a
  // name skips the check and is appended.
  if (principal.Name) {
    for (const pub::SmbPrincipal& existing : p.SmbPrincipals) {
      if (existing.Name && *existing.Name == *principal.Name) {
        Error(ec, record::GoSprintf("SMB principal %q is already exists.", {*principal.Name}));
        return;
      }
    }
  }
  p.SmbPrincipals.push_back(std::move(principal));
  Write(ec, p);
}

void DeleteSmbPrincipal(ExecutionContext* ec) {
  const std::string name = ec->GetString("name");
  std::optional<pub::Group> group = LookUp(ec, name, "LOCAL");
  if (!group) return;
  pub::GroupParameters& p = group->GroupParameters;
  if (auto principal = ec->GetStringPtr("principal-name")) {
    // The remaining principals are collected aside, so the group's list is replaced only once the
    // match count has been checked.
    record::Slice<pub::SmbPrincipal> kept;
    size_t dropped = 0;
    for (const pub::SmbPrincipal& s : p.SmbPrincipals) {
      if (s.Name && *s.Name == *principal) {
        ++dropped;
      } else {
        kept.push_back(s);
      }
    }
    // Exactly one entry has to match; with none or several, the command stops without writing.
    if (dropped != 1) {
      Error(ec, "SmbPrincipal " + *principal + " not found in group " + name + " .\n");
      return;
    }
    p.SmbPrincipals = std::move(kept);
  }
  // Runs after the removal by name, so clear-smb-principals has the last word when both parameters
  // are given.
  context::FillRecord(ec, &p);
  Write(ec, p);
}

}  // namespace quelby::cli::commands
