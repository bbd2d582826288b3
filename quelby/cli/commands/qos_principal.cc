#include "quelby/cli/commands/qos_principal.h"

#include <cctype>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/cluster_settings.rec.h"
#include "util/record/text.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
using server::utils::CommandError;
using server::utils::ErrorCode;
using server::utils::MakeCommandError;
using Principal = tarvex::configs::ClusterConfigProto_QoSPrincipal;
using PrincipalPtr = util::proto::MessagePtr<Principal>;

std::pair<std::optional<tarvex::configs::ClusterConfigProto_QoSPrincipal_Priority>, std::optional<CommandError>>
stringToQoSPriority(const std::optional<std::string>& text) {
  if (!text) return {std::nullopt, std::nullopt};
  std::string upper = *text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "HIGH") return {Principal::kHigh, std::nullopt};
  if (upper == "LOW") return {Principal::kLow, std::nullopt};
  return {std::nullopt,
          MakeCommandError(record::GoSprintf("Priority %q is not valid.", {*text}), ErrorCode::kServerError)};
}

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "qos-principals";

// The tuning parameters shared by create and update, each when given.
void SetTuning(const ExecutionContext* ec, Principal* p) {
  if (auto v = ec->GetInt32Ptr("weight")) p->set_weight(*v);
  if (auto v = ec->GetInt32Ptr("random-write-ssd-pct")) p->set_random_write_ssd_pct(*v);
  if (auto v = ec->GetInt32Ptr("seq-write-ssd-pct")) p->set_seq_write_ssd_pct(*v);
  if (auto v = ec->GetBoolPtr("read-ahead")) p->set_read_ahead_enabled(*v);
  if (auto v = ec->GetBoolPtr("tiering")) p->set_tiering_enabled(*v);
  if (auto v = ec->GetInt32Ptr("min-requests")) p->set_min_requests_executing(*v);
  if (auto v = ec->GetStringPtr("workload-type")) p->set_workload_type(*v);
}

// The one principal named by id or name, checked against what was asked;
// none once a failure has been printed.
std::optional<PrincipalPtr> Lookup(ExecutionContext* ec, std::optional<bool> includeInternal, const char* missing) {
  server::data::ListQoSPrincipalsRequest req;
  req.IncludeInternal = includeInternal;
  std::optional<int64_t> id;
  std::optional<std::string> name = ec->GetStringPtr("name");
  if (auto raw = ec->GetStringPtr("id")) {
    auto [v, err] = util::utils::ParseToInt64(*raw);
    if (err) {
      output::Error(ec, record::GoSprintf("Invalid value %q for the param id: an integer is expected.", {*raw}));
      return std::nullopt;
    }
    id = v;
    req.Ids = {v};
  } else if (name) {
    req.Names = {*name};
  }
  auto [list, err] = ec->Ctx->QuelbyService->ListQoSPrincipals(req);
  if (err) {
    output::Error(ec, err->Message);
    return std::nullopt;
  }
  if (list.empty()) {
    output::Error(ec, missing);
    return std::nullopt;
  }
  const PrincipalPtr& first = list[0];
  if (!first || (name && first->name() != *name) || !first->has_id() || (id && first->id() != *id)) {
    output::Error(ec, "Incorrect QoSPrincipal returned from the server");
    return std::nullopt;
  }
  return first;
}

}  // namespace

void CreateQoSPrincipal(ExecutionContext* ec) {
  auto [priority, perr] = stringToQoSPriority(ec->GetStringPtr("priority"));
  if (perr) return output::Error(ec, perr->Message);
  PrincipalPtr p;
  Principal& m = p.emplace();
  m.set_name(ec->GetString("name"));
  if (priority) m.set_priority(*priority);
  SetTuning(ec, &m);
  auto [created, err] = ec->Ctx->QuelbyService->CreateQoSPrincipal(std::move(p));
  if (err) return output::Error(ec, err->Message);
  output::Show(ec, kKey, created, KQoSPrincipalDetailsTemplate);
}

void UpdateQoSPrincipal(ExecutionContext* ec) {
  auto found = Lookup(ec, true, "QoS Principal does not exist.");
  if (!found) return;
  auto [priority, perr] = stringToQoSPriority(ec->GetStringPtr("priority"));
  if (perr) return output::Error(ec, perr->Message);
  PrincipalPtr p = *found;
  if (priority) p->set_priority(*priority);
  SetTuning(ec, p.get());
  auto [updated, err] = ec->Ctx->QuelbyService->UpdateQoSPrincipal(std::move(p));
  if (err) return output::Error(ec, err->Message);
  output::Show(ec, kKey, updated, KQoSPrincipalDetailsTemplate);
}

void DeleteQoSPrincipal(ExecutionContext* ec) {
  auto found = Lookup(ec, std::nullopt, "QoSPrincipal does not exist.");
  if (!found) return;
  if (auto err = ec->Ctx->QuelbyService->DeleteQoSPrincipal((*found)->id())) return output::Error(ec, err->Message);
  utils::HandleSuccessMessage(record::GoSprintf("QoSPrincipal %s got deleted.", {(*found)->name()}),
                              ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

void ListQoSPrincipals(ExecutionContext* ec) {
  server::data::ListQoSPrincipalsRequest req;
  context::FillRecord(ec, &req);
  auto [list, err] = ec->Ctx->QuelbyService->ListQoSPrincipals(req);
  if (err) return output::Error(ec, err->Message);
  output::Show(ec, "qos-principals", list, KQoSPrincipalDetailsTemplate);
}

}  // namespace quelby::cli::commands
