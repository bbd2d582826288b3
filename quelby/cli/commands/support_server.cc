// The support server: one record holding the version-1 settings at its top
// and the version-2 ones in Version2; the version parameter picks the half a
// command reads, changes and prints. Private keys never reach the output.
#include "quelby/cli/commands/support_server.h"

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/records/support_server.rec.h"
#include "quelby/cli/commands/templates.h"
#include "util/record/json.h"
#include "util/utils/version_util.h"

namespace quelby::cli::commands {

namespace {
namespace data = ::quelby::server::data;
using context::ExecutionContext;

constexpr char kOutputKey[] = "support-server";

// The version parameter (1 when not given); 0 after a reported refusal.
int Version(ExecutionContext* ec) {
  const int32_t v = ec->GetInt32Ptr("version").value_or(1);
  if (v != 1 && v != 2) {
    output::Error(ec, "Invalid version. Valid versions are 1 or 2.\n");
    return 0;
  }
  return v;
}

// The record as printed: without the channel's private keys.
data::SupportServer Shown(data::SupportServer s) {
  s.ReverseTunnelKey.reset();
  s.Version2.ReverseTunnelKey.reset();
  return s;
}

void PrintAs(ExecutionContext* ec, const data::SupportServer& s, int version) {
  output::Show(ec, kOutputKey, Shown(s), version == 2 ? KSupportServerV2Template : KSupportServerTemplate);
}

// Writes the whole record and prints the answer with the version's layout.
void Write(ExecutionContext* ec, const data::SupportServer& s, int version) {
  auto [reply, err] = output::Service(ec)->UpdateSupportServer(&s);
  if (output::Failed(ec, err)) return;
  PrintAs(ec, output::ValueOf(reply), version);
}

// The file's text; false after reporting why it cannot be read or is empty.
bool ReadFile(ExecutionContext* ec, const std::string& param, std::string* text) {
  auto [data, err] = ec->GetFileData(param);
  if (err) {
    output::Error(ec, err.Message());
    return false;
  }
  *text = std::move(data);
  return true;
}

record::Slice<data::SupportServerAuthUser>& AuthUsers(data::SupportServer& s, int version) {
  return version == 2 ? s.Version2.ReverseTunnelAuthUsers : s.ReverseTunnelAuthUsers;
}

}  // namespace

void ListSupportServer(ExecutionContext* ec) {
  const int version = Version(ec);
  if (!version) return;
  auto [server, err] = output::Service(ec)->ListSupportServer();
  if (output::Failed(ec, err)) return;
  PrintAs(ec, server, version);
}

void UpdateSupportServer(ExecutionContext* ec) {
  auto [s, err] = output::Service(ec)->ListSupportServer();
  if (output::Failed(ec, err)) return;
  const int version = Version(ec);
  if (!version) return;
  const bool v1 = version == 1;
  if (auto host = ec->GetStringPtr("hostname")) (v1 ? s.ReverseTunnelHostname : s.Version2.ReverseTunnelHostname) = *host;
  if (auto user = ec->GetStringPtr("username")) (v1 ? s.ReverseTunnelUsername : s.Version2.ReverseTunnelUsername) = *user;
  if (ec->GetStringPtr("private-key-file-loc")) {
    std::string key;
    if (!ReadFile(ec, "private-key-file-loc", &key)) return;
    if (v1) s.ReverseTunnelKey = key;
  }
  if (ec->GetStringPtr("server-config-params")) {
    std::string text;
    if (!ReadFile(ec, "server-config-params", &text)) return;
    SupportServerConfiguration config;
    std::string perr;
    if (!record::FromJson(text, &config, &perr)) {
      output::Error(ec, "Failed to parse Json with err=" + perr + ".");
      return;
    }
    if (!config.Hostname || !config.Port) {
      output::Error(ec, "One or more params nil in config file");
      return;
    }
    if (v1) {
      s.ReverseTunnelHostname = *config.Hostname;
      if (config.Token) {
        s.ReverseTunnelKey = *config.Token;
      } else {
        s.ReverseTunnelKey.reset();
      }
      s.ReverseTunnelPort = *config.Port;
    } else {
      s.Version2.ReverseTunnelHostname = *config.Hostname;
      s.Version2.ReverseTunnelPort = *config.Port;
    }
  }
  if (auto port = ec->GetInt64Ptr("port")) (v1 ? s.ReverseTunnelPort : s.Version2.ReverseTunnelPort) = *port;
  if (auto recording = ec->GetBoolPtr("session-recording")) {
    if (v1) {
      output::Error(ec, "Invalid parameter,  Session recording not supported in version 1.\n");
      return;
    }
    s.Version2.SessionRecordingEnabled = *recording;
  }
  Write(ec, s, version);
}

void UpdateReverseTunnel(ExecutionContext* ec) {
  const bool enable = ec->GetBool("enable");
  const int32_t hours = ec->GetInt32("duration-in-hours");
  if (!enable && hours != 0) {
    output::Error(ec, "Invalid parameter, duration-in-hours cannot be provided with enable=false.\n");
    return;
  }
  if (enable && (hours < 1 || hours > K30DaysInHours)) {
    output::Error(ec, "Invalid parameter, duration-in-hours needs to be provided in range 1-720 hours, when enabled.\n");
    return;
  }
  data::UpdateReverseTunnel req;
  req.EnableReverseTunnel = enable;
  req.ReverseTunnelEnableEndTimeMsecs =
      hours > 0 ? util::utils::CurrentTimeInMillis() + static_cast<int64_t>(hours) * 3600000 : 0;
  req.ForceEnableReverseTunnel = ec->GetBool("force-rt-enable");
  auto [reply, err] = output::Service(ec)->UpdateReverseTunnel(&req);
  if (output::Failed(ec, err)) return;
  const data::SupportServer s = output::ValueOf(reply);
  PrintAs(ec, s, 1);
  PrintAs(ec, s, 2);
}

void AddAuthorizedUser(ExecutionContext* ec) {
  const int version = Version(ec);
  if (!version) return;
  auto [s, err] = output::Service(ec)->ListSupportServer();
  if (output::Failed(ec, err)) return;
  std::string key;
  if (!ReadFile(ec, "ssh-key-file-path", &key)) return;
  data::SupportServerAuthUser user;
  user.Name = ec->GetString("user-name");
  user.PublicSshKey = key;
  user.AddedTimestampMsecs = util::utils::CurrentTimeInMillis();
  AuthUsers(s, version).push_back(std::move(user));
  Write(ec, s, version);
}

void RemoveAuthorizedUser(ExecutionContext* ec) {
  const int version = Version(ec);
  if (!version) return;
  auto [s, err] = output::Service(ec)->ListSupportServer();
  if (output::Failed(ec, err)) return;
  const bool clearAll = ec->GetBool("clear-all");
  const std::string name = ec->GetString("user-name");
  record::Slice<data::SupportServerAuthUser> kept;
  if (!clearAll)
    for (const auto& u : AuthUsers(s, version))
      if (u.Name.value_or("") != name) kept.push_back(u);
  AuthUsers(s, version) = std::move(kept);
  Write(ec, s, version);
}

}  // namespace quelby::cli::commands
