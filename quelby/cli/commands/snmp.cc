// The cluster's SNMP agent settings: set-option merges the parameters into
// the stored record, keeps the three users consistent with each other and
// with the version, and writes the whole record back.
#include "quelby/cli/commands/snmp.h"

#include <cctype>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {
namespace data = ::quelby::server::data;
using context::ExecutionContext;
using data::SnmpUser;

bool SameLetters(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

SnmpUser FreshUser(data::SnmpUserType type) {
  SnmpUser u;
  u.UserType = type;
  u.SecurityLevel = data::SnmpV3SecurityLevel{};
  u.AuthProtocol = data::SnmpV3AuthProtocol{};
  u.PrivProtocol = data::SnmpV3PrivProtocol{};
  u.AuthPassword = std::string();
  u.PrivPassword = std::string();
  return u;
}

bool HasName(const record::Ptr<SnmpUser>& u) { return u && u->UserName; }

// The user name and security settings of the command applied to one user.
void setSnmpUserConfig(ExecutionContext* ec, SnmpUser* u, const std::string& version, const std::string& user) {
  u->UserName = user;
  if (version != "3") {
    u->SecurityLevel.reset();
    u->AuthProtocol.reset();
    u->AuthPassword.reset();
    u->PrivProtocol.reset();
    u->PrivPassword.reset();
    return;
  }
  u->SecurityLevel = data::SnmpV3SecurityLevel{};
  u->AuthProtocol = data::SnmpV3AuthProtocol{};
  u->PrivProtocol = data::SnmpV3PrivProtocol{};
  const std::string level = ec->GetString("security-level");
  auto auth = [&] {
    u->AuthProtocol =
        SameLetters(ec->GetString("auth-protocol"), "SHA") ? data::SnmpV3AuthProtocol::kAuthSHA : data::SnmpV3AuthProtocol::kAuthMD5;
    u->AuthPassword = ec->GetStringPtr("auth-password");
  };
  if (level == "authPriv") {
    u->SecurityLevel = data::SnmpV3SecurityLevel::kAuthPriv;
    auth();
    u->PrivProtocol =
        SameLetters(ec->GetString("priv-protocol"), "AES") ? data::SnmpV3PrivProtocol::kPrivAES : data::SnmpV3PrivProtocol::kPrivDES;
    std::optional<std::string> priv = ec->GetStringPtr("priv-password");
    u->PrivPassword = priv ? priv : u->AuthPassword;
  } else if (level == "authNoPriv") {
    u->SecurityLevel = data::SnmpV3SecurityLevel::kAuthNoPriv;
    auth();
    u->PrivProtocol.reset();
    u->PrivPassword.reset();
  } else if (level == "noAuthNoPriv") {
    u->SecurityLevel = data::SnmpV3SecurityLevel::kNoAuthNoPriv;
    u->AuthProtocol.reset();
    u->AuthPassword.reset();
    u->PrivProtocol.reset();
    u->PrivPassword.reset();
  }
}

SnmpUser& Ensure(record::Ptr<SnmpUser>* u, data::SnmpUserType type) {
  if (!*u) *u = record::Ptr<SnmpUser>(FreshUser(type));
  return **u;
}

// The record as printed: the users' passwords never leave the request body.
void Show(ExecutionContext* ec, data::SnmpConfig c) {
  for (record::Ptr<SnmpUser>* u : {&c.ReadUser, &c.WriteUser, &c.TrapUser}) {
    if (!*u) continue;
    (*u)->AuthPassword.reset();
    (*u)->PrivPassword.reset();
  }
  output::Show(ec, "snmp", c, KSnmpConfigTemplate);
}

}  // namespace

void SetSnmpConfig(ExecutionContext* ec) {
  auto [got, gerr] = output::Service(ec)->GetClusterSnmpConfig();
  if (output::Failed(ec, gerr)) return;
  data::SnmpConfig c = output::ValueOf(got);

  if (!c.Version) c.Version = data::SnmpVersion::kSnmpV2;
  const std::string previous = *c.Version == data::SnmpVersion::kSnmpV2 ? "2" : "3";
  if (!c.TrapUser) {
    SnmpUser t;
    t.UserType = data::SnmpUserType::kTrapUser;
    c.TrapUser = record::Ptr<SnmpUser>(t);
  }
  if (c.ReadUser && !c.ReadUser->UserName) c.ReadUser = nullptr;
  if (c.WriteUser && !c.WriteUser->UserName) c.WriteUser = nullptr;
  if (!c.SystemInfo) c.SystemInfo = record::Ptr<data::SnmpSysInfo>(data::SnmpSysInfo{});
  context::FillRecord(ec, &c);

  std::string version = previous;
  if (auto v = ec->GetStringPtr("version")) {
    version = *v;
    c.Version = *v == "2" ? data::SnmpVersion::kSnmpV2 : *v == "3" ? data::SnmpVersion::kSnmpV3 : data::SnmpVersion{};
  }
  if (auto op = ec->GetStringPtr("operation"))
    c.Operation = *op == "enable"    ? data::SnmpOperationType::kOperationEnable
                  : *op == "disable" ? data::SnmpOperationType::kOperationDisable
                                     : data::SnmpOperationType{};
  data::SnmpSysInfo& sys = *c.SystemInfo;
  // A stored engine id type stays unless one is given; the default only
  // fills a record that holds none.
  const bool engineGiven = ec->IsGiven("sys-engine-id-type");
  if (engineGiven || sys.EngineIdType == 0) sys.EngineIdType = ec->GetInt32("sys-engine-id-type");

  const bool security = ec->GetStringPtr("security-level") || ec->GetStringPtr("auth-protocol") ||
                        ec->GetStringPtr("priv-protocol");
  if (version == "2" && security) {
    output::Error(ec,
                  "Invalid version specified. SNMP version 2 is not support to set security information "
                  "(security-level, auth-protocol, priv-protocol).");
    return;
  }
  // A protocol outside its pair would be sent as the weaker default.
  struct Protocol {
    const char* name;
    const char* first;
    const char* second;
  };
  for (const Protocol& p : {Protocol{"auth-protocol", "MD5", "SHA"}, Protocol{"priv-protocol", "AES", "DES"}}) {
    auto text = ec->GetStringPtr(p.name);
    if (text && !SameLetters(*text, p.first) && !SameLetters(*text, p.second)) {
      output::Error(ec, output::UnknownWordMessage(p.name, *text, {p.first, p.second}));
      return;
    }
  }
  std::optional<std::string> user = ec->GetStringPtr("user");
  const std::string level = ec->GetString("security-level");
  if (version == "3" && user && (level == "authPriv" || level == "authNoPriv") && !ec->GetStringPtr("auth-password")) {
    output::Error(ec, "Parameter auth-password is required for security level " + level + ".");
    return;
  }
  if (user) {
    std::optional<std::string> type = ec->GetStringPtr("user-type");
    if (!type) {
      output::Error(ec, "User Type is mandatory to be specified.");
      return;
    }
    const bool changed = version != previous;
    if (*type == "read") {
      setSnmpUserConfig(ec, &Ensure(&c.ReadUser, data::SnmpUserType::kReadUser), version, *user);
      if (changed) {
        setSnmpUserConfig(ec, c.TrapUser.get(), version, *user);
        c.WriteUser = nullptr;
      }
    } else if (*type == "trap") {
      setSnmpUserConfig(ec, c.TrapUser.get(), version, *user);
      if (changed) {
        setSnmpUserConfig(ec, &Ensure(&c.ReadUser, data::SnmpUserType::kReadUser), version, *user);
        c.WriteUser = nullptr;
      }
    } else if (*type == "write") {
      setSnmpUserConfig(ec, &Ensure(&c.WriteUser, data::SnmpUserType::kReadWriteUser), version, *user);
      if (changed) {
        setSnmpUserConfig(ec, c.TrapUser.get(), version, *user);
        c.ReadUser = nullptr;
      }
    } else {
      output::Error(ec, "Invalid User Type Specified.");
      return;
    }
  }

  if (!c.TrapUser->UserName) {
    const record::Ptr<SnmpUser>& from = c.ReadUser ? c.ReadUser : c.WriteUser;
    if (from) {
      SnmpUser t = *from;
      t.UserType = data::SnmpUserType::kTrapUser;
      c.TrapUser = record::Ptr<SnmpUser>(t);
    }
  } else if (!c.ReadUser && !c.WriteUser) {
    SnmpUser r = *c.TrapUser;
    r.UserType = data::SnmpUserType::kReadUser;
    c.ReadUser = record::Ptr<SnmpUser>(r);
  }

  if (!(HasName(c.ReadUser) || HasName(c.WriteUser)) || !HasName(c.TrapUser) || !c.Server || !c.Operation) {
    output::Error(ec, record::GoSprintf("Parameters %s, %s, %s, and %s are needed to initialize SNMP configuration",
                                        {"nms-server", "user", "user-type", "operation"}));
    return;
  }
  auto [put, perr] = output::Service(ec)->UpdateClusterSnmpConfig(c);
  if (output::Failed(ec, perr)) return;
  Show(ec, output::ValueOf(put));
}

void GetSnmpConfig(ExecutionContext* ec) {
  auto [got, err] = output::Service(ec)->GetClusterSnmpConfig();
  if (output::Failed(ec, err)) return;
  if (!got || !got->SystemInfo) {
    output::Error(ec, "SNMP not yet configured");
    return;
  }
  Show(ec, *got);
}

void SendSnmpTestTrap(ExecutionContext* ec) {
  auto [res, err] = output::Service(ec)->SendSnmpTestTrap();
  if (output::Failed(ec, err)) return;
  output::Success(ec, res && res->Message ? *res->Message : "");
}

}  // namespace quelby::cli::commands
