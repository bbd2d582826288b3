// The custom-reporting entity: where the cluster's reporting database runs.
// The default password of the answer is never shown.
#include "glog/glog.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/public/database_sources.rec.h"
#include "util/record/json.h"

namespace quelby::cli::commands {

using context::ExecutionContext;

namespace {

void ListCustomReportingDatabaseStatus(ExecutionContext* ec) {
  auto* ctx = ec->Ctx;
  auto [nodes, err] = ctx->QuelbyService->GetCustomReportingDatabaseInfo();
  if (err) return utils::HandleError(err->Message, ctx->PrintFormat, ctx->CmdLine);
  if (nodes.empty()) {
    glog::Error("Error fetching database info");
    return utils::HandleError("Error while fetching information for database info.\n", ctx->PrintFormat,
                              ctx->CmdLine);
  }
  // The template masks the password line; the JSON forms leave the member
  // out. The record always writes it, so once cleared it is the last
  // member of each object, as null, and is cut from the encoded list.
  for (auto& n : nodes) n.DefaultPassword.reset();
  if (ctx->PrintFormat == "json" || ctx->PrintFormat == "prettyjson") {
    const std::string all = record::ToJsonString(nodes);
    const std::string member = ",\"defaultPassword\":null}";
    record::Raw raw;
    size_t from = 0;
    for (size_t at; (at = all.find(member, from)) != std::string::npos; from = at + member.size())
      raw.json.append(all, from, at - from).push_back('}');
    raw.json.append(all, from, std::string::npos);
    return output::ShowJson(ec, "custom-reporting", raw);
  }
  output::Show(ec, "custom-reporting", nodes, KDatabaseDetailsTemplate);
}

constexpr OpRow kCustomReportingOps[] = {
    {"", "database", "db", false, "To get details for running database information.",
     ListCustomReportingDatabaseStatus, {}, {}},
};
constexpr EntityTable kCustomReportingEntity = {"custom-reporting", "",
                                                "To run any custom reporting related operations.", false,
                                                kCustomReportingOps};

}  // namespace

context::Entity RegisterCustomReportingCommands() { return BuildEntity(kCustomReportingEntity); }

}  // namespace quelby::cli::commands
