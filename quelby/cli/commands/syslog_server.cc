// Remote syslog servers (node-agent records behind the service), the audit
// stream tags and the program names that can be forwarded.
#include "quelby/cli/commands/syslog_server.h"

#include <cctype>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "util/utils/file_util.h"

namespace quelby::cli::commands {

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "syslog-server";

namespace nm = ::pellix::restservices::models;
namespace v2 = ::quelby::restApi::v2::models;
using context::ExecutionContext;

// The server record of the given parameters; false (and reported) when the
// CA certificate cannot be read.
bool ServerFromParams(ExecutionContext* ec, nm::SyslogServer* s) {
  context::FillRecord(ec, s);
  if (std::optional<std::string> path = ec->GetStringPtr("ca-certificate-path")) {
    auto [cert, err] = util::utils::ReadFile(*path);
    if (err) {
      // The system's text as Go words it: "open <path>: no such file or directory".
      std::string text = err.Message();
      const size_t at = text.find(": ", text.find(*path));
      if (at != std::string::npos && at + 2 < text.size())
        text[at + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + 2])));
      output::Error(ec, text);
      return false;
    }
    s->IsTLSEnabled = true;
    s->CaCertificate = cert;
  }
  return true;
}

}  // namespace

void AddSyslogServer(ExecutionContext* ec) {
  nm::SyslogServer s;
  if (!ServerFromParams(ec, &s)) return;
  s.WithTarvexAudits = true;
  output::Answer(ec, output::Service(ec)->AddSyslogServer(s), KSyslogServerTemplate, kKey);
}

void UpdateSyslogServer(ExecutionContext* ec) {
  nm::SyslogServer s;
  if (!ServerFromParams(ec, &s)) return;
  adapter::QuelbyServicer* svc = output::Service(ec);
  output::Answer(ec, ec->GetBool("is-append") ? svc->PatchSyslogServerByID(s.ID, s) : svc->UpdateSyslogServerByID(s.ID, s),
                 KSyslogServerTemplate, kKey);
}

void RemoveSyslogServer(ExecutionContext* ec) {
  std::string message;
  adapter::Result<::pellix::server::common::OpError> result;
  if (std::optional<int32_t> id = ec->GetInt32Ptr("id")) {
    result = output::Service(ec)->DeleteSyslogServerByID(*id);
  } else if (ec->GetBool("all-syslog-servers")) {
    result = output::Service(ec)->DeleteAllSyslogServer();
  } else {
    output::Success(ec, "");
    return;
  }
  if (output::Failed(ec, result.second)) return;
  if (result.first) message = result.first->Message;
  output::Success(ec, message);
}

void ListSyslogServers(ExecutionContext* ec) {
  if (std::optional<int32_t> id = ec->GetInt32Ptr("id")) {
    output::Answer(ec, output::Service(ec)->GetSyslogServerByID(*id), KSyslogServerTemplate, kKey);
    return;
  }
  auto [servers, err] = output::Service(ec)->GetAllSyslogServer();
  if (output::Failed(ec, err)) return;
  if (servers.empty()) {
    output::Error(ec, "No syslog server found in cluster.");
    return;
  }
  output::Show(ec, kKey, servers, KSyslogServerTemplate);
}

void CheckSyslogServerStatus(ExecutionContext* ec) {
  record::Slice<int32_t> ids = record::Slice<int32_t>::Empty();
  for (int32_t id : ec->GetInt32Slice("ids")) ids.push_back(id);
  auto [statuses, err] = output::Service(ec)->GetSyslogServersStatus(&ids);
  if (output::Failed(ec, err)) return;
  output::Show(ec, kKey, statuses, KSyslogServerStatusTemplate);
}

void GetSyslogAuditTags(ExecutionContext* ec) {
  output::Answer(ec, output::Service(ec)->GetSyslogAuditTags(), KSyslogAuditTagsTemplate, kKey);
}

void UpdateSyslogAuditTags(ExecutionContext* ec) {
  v2::SyslogAuditTag tags;
  context::FillRecord(ec, &tags);
  output::Answer(ec, output::Service(ec)->UpdateSyslogAuditTags(tags), KSyslogAuditTagsTemplate, kKey);
}

void ListSupportedProgramnames(ExecutionContext* ec) {
  auto [names, err] = output::Service(ec)->GetSupportedSyslogProgramnames();
  if (output::Failed(ec, err)) return;
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) joined += (i ? ", " : "") + names[i];
  record::Slice<std::string> one{joined};
  output::Show(ec, kKey, one, KSyslogProgramNamesTemplate);
}

}  // namespace quelby::cli::commands
