// Handlers of the user entity: the cluster's users, their sessions and S3
// keys, and the Linux account "support" of the nodes.
#include "quelby/cli/commands/user.h"

#include <cctype>

#include "glog/glog.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/commands/text_struct.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/restApi/v2/urlparams/operations/binders.h"
#include "quelby/server/data/public/cluster.rec.h"
#include "quelby/server/data/public/users.rec.h"
#include "quelby/server/services/principals/seeded_roles_data.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {
namespace pub = ::quelby::server::data::public_;
namespace v2 = ::quelby::restApi::v2::models;
namespace ops = ::quelby::restApi::v2::urlparams::operations;
using context::ExecutionContext;
using namespace output;

constexpr char kKey[] = "user";

// The names joined by ", ", or "-" for none.
std::string JoinOrDash(const std::vector<std::string>& names) {
  if (names.empty()) return "-";
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

std::pair<std::vector<std::string>, std::optional<std::string>> getRolesFromRolesString(
    const std::vector<std::string>& roles) {
  const auto& table = server::services::principals::CliToInternalRoles();
  std::vector<std::string> out;
  out.reserve(roles.size());
  for (const std::string& role : roles) {
    std::string upper = role;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = table.find(upper);
    if (it == table.end()) return {{}, record::GoSprintf("Undefined role %q.", {role})};
    out.push_back(it->second);
  }
  return {out, std::nullopt};
}

void CreateUser(ExecutionContext* ec) {
  pub::User user;
  context::FillRecord(ec, &user);
  pub::UserParameters& p = user.UserParameters;
  auto [roles, err] = getRolesFromRolesString(ec->GetStringSlice("roles"));
  if (err) {
    Error(ec, *err);
    return;
  }
  p.Roles = SliceOrNil(roles);
  p.EffectiveTimeMsecs = ec->GetTimeMsecs("effective-time");
  p.ExpiredTimeMsecs = ec->GetTimeMsecs("expiry-time");
  auto [created, callErr] = Service(ec)->CreateUser(std::move(user));
  if (Failed(ec, callErr)) return;
  output::Show(ec, kKey, ValueOf(created), KUserDetailsTemplate);
}

void ListUsers(ExecutionContext* ec) {
  pub::UserQueryParameters q;
  context::FillRecord(ec, &q);
  if (InText(ec)) {
    // Each user is printed as it is read: a long list is never held decoded.
    Failed(ec, Service(ec)->ListUsersEach(std::move(q), [&](record::JsonListReader& users) {
      ShowEach<pub::User>(ec, kKey, users, KUserDetailsTemplate);
    }));
    return;
  }
  auto [users, err] = Service(ec)->ListUsers(std::move(q));
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, users, KUserDetailsTemplate);
}

void UpdateUser(ExecutionContext* ec) {
  const std::string name = ec->GetString("user-name");
  pub::UserQueryParameters q;
  q.Usernames = {name};
  context::FillNamedRecord(ec, &q);
  auto [users, err] = Service(ec)->ListUsers(std::move(q));
  if (Failed(ec, err)) return;
  if (users.empty()) {
    Error(ec, record::GoSprintf("User %q does not exist.", {name}));
    return;
  }
  pub::User user = users.front();
  pub::UserParameters& p = user.UserParameters;
  const std::string returned = p.Username.value_or("");
  if (!p.Username || returned != name) {
    glog::Error("Incorrect user returned from the server");
    Error(ec, "Incorrect user returned from the server. Requested: " + name + " Returned: " + returned);
    return;
  }
  auto [roles, rolesErr] = getRolesFromRolesString(ec->GetStringSlice("roles"));
  if (rolesErr) {
    Error(ec, *rolesErr);
    return;
  }
  if (!roles.empty()) p.Roles = SliceOrNil(roles);
  context::FillRecord(ec, &user);
  if (auto v = ec->GetTimeMsecs("effective-time")) p.EffectiveTimeMsecs = v;
  if (auto v = ec->GetTimeMsecs("expiry-time")) p.ExpiredTimeMsecs = v;
  auto [updated, updateErr] = Service(ec)->UpdateUser(&user);
  if (Failed(ec, updateErr)) return;
  output::Show(ec, kKey, ValueOf(updated), KUserDetailsTemplate);
}

void ResetS3SecretKey(ExecutionContext* ec) {
  pub::ResetS3SecretKeyParameters params;
  context::FillRecord(ec, &params);
  auto [key, err] = Service(ec)->ResetS3SecretKey(params);
  if (Failed(ec, err)) return;
  if (key) {
    Success(ec, "Reset S3 Secret Access Key to " + *key);
  } else {
    Success(ec, "Reset S3 Secret Access Key successful. User " + ec->GetString("user-name") +
                    " must log in to view the key.");
  }
}

void DeleteUsers(ExecutionContext* ec) {
  const std::vector<std::string> names = ec->GetStringSlice("user-names");
  pub::UserDeleteParameters params;
  params.Usernames = SliceOrNil(names);
  params.Usernames.MakeNonNil();
  context::FillRecord(ec, &params);
  if (Failed(ec, Service(ec)->DeleteUsers(params))) return;
  Success(ec, "User " + JoinOrDash(names) + " got deleted.");
}

void LinuxSupportUserBashAccess(ExecutionContext* ec) {
  pub::LinuxSupportUserBashShellAccessReqParams params;
  params.RegenerateToken = false;
  auto [result, err] = Service(ec)->LinuxSupportUserBashShellAccess(params);
  if (Failed(ec, err)) return;
  // The token is printed in the clear: the command exists to hand it out.
  std::string compact, encodeErr;
  const pub::LinuxSupportUserBashShellAccessResult answer = ValueOf(result);
  const std::string text = record::EncodeJson(*record::TypeOf<pub::LinuxSupportUserBashShellAccessResult>(), &answer,
                                              &compact, &encodeErr, {})
                               ? JsonTextToOutputText(compact)
                               : encodeErr;
  output::Show(ec, "linux-bash-access", TextOf(text), KBashAccessTextTemplate);
}

void LinuxSupportUserSudoAccess(ExecutionContext* ec) {
  pub::LinuxSupportUserSudoAccessReqParams params;
  params.SudoAccessEnable = ec->GetBool("enable");
  auto [result, err] = Service(ec)->LinuxSupportUserSudoAccess(params);
  if (Failed(ec, err)) return;
  output::Show(ec, "linux-sudo-access", TextOf(jsonToOutputText(ValueOf(result))), KSudoAccessTextTemplate);
}

void UpdateLinuxCredentials(ExecutionContext* ec) {
  pub::UpdateLinuxPasswordReqParams params;
  params.LinuxUsername = ec->GetString("linux-username");
  params.LinuxPassword = ec->GetRawString("linux-password");
  params.LinuxCurrentPassword = ec->GetRawString("current-password");
  if (!ec->Ctx->IsInteractiveMode) {
    Error(ec, "Cannot execute in non-interactive mode\n");
    return;
  }
  auto [result, err] = Service(ec)->UpdateLinuxCredentials(params);
  if (Failed(ec, err)) return;
  Success(ec, result ? result->Message : "");
}

void UpdateLinuxUserMfaConfig(ExecutionContext* ec) {
  pub::UpdateLinuxPasswordReqParams check;
  check.LinuxUsername = "support";
  check.VerifyPassword = true;
  check.LinuxCurrentPassword = ec->GetRawString("current-password");
  if (Failed(ec, Service(ec)->UpdateLinuxCredentials(check).second)) return;
  v2::SupportMfaConfigInfo config;
  if (auto type = ec->GetRawStringPtr("authentication-type")) {
    config.Environment = type;
    config.Enabled = true;
  } else {
    config.Enabled = !ec->GetBool("disable");
  }
  auto [result, err] = Service(ec)->UpdateLinuxSupportMfaConfig(config);
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(result), KSupportMfaUpdateConfigTemplate);
}

void GetLinuxUserMfaConfig(ExecutionContext* ec) {
  auto [config, err] = Service(ec)->GetLinuxSupportMfaConfig();
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(config), KSupportMfaConfigTemplate);
}

void DeleteUserSessions(ExecutionContext* ec) {
  ops::DeleteSessionParams params;
  params.Sid = ec->GetStringPtr("user-sid");
  if (Failed(ec, Service(ec)->DeleteUserSessions(params))) return;
  if (params.Sid && !params.Sid->empty()) {
    Success(ec, "Deleted all active sessions of user with sid " + *params.Sid);
  } else {
    Success(ec, "Deleted system wide all active user sessions");
  }
}

}  // namespace quelby::cli::commands
