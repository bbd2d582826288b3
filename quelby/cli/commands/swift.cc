#include "quelby/cli/commands/swift.h"

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace v2 = restApi::v2::models;

std::string GetTenantId(const ExecutionContext* ec) {
  std::string id = ec->GetString("tenant-id");
  if (!id.empty() && id.back() != '/') id += "/";
  return id;
}

record::Ptr<v2::KeystoneCredentials> GetKeystoneCredentials(const ExecutionContext* ec) {
  v2::KeystoneCredentials creds;
  // The scope's kind makes the part its parameters fill.
  if (auto type = ec->GetStringPtr("scope-type")) {
    v2::KeystoneScopeParams& scope = creds.Scope.emplace();
    if (*type == "Domain") scope.DomainScopeParams.emplace();
    else if (*type == "Project") scope.ProjectScopeParams.emplace();
  }
  context::FillRecord(ec, &creds);
  if (!creds.AdminCreds && !creds.Scope) return nullptr;
  return record::MakePtr(std::move(creds));
}

namespace {

template <class Params, class Call>
void SendSwift(ExecutionContext* ec, Call call, const char* done) {
  Params params;
  params.TenantID = GetTenantId(ec);
  params.KeystoneCredentials = GetKeystoneCredentials(ec);
  if (auto err = call(ec->Ctx->QuelbyService, params)) {
    utils::HandleError(err->Message, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
    return;
  }
  utils::HandleSuccessMessage(done, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

}  // namespace

void RegisterSwift(ExecutionContext* ec) {
  SendSwift<v2::RegisterSwiftParams>(
      ec, [](adapter::QuelbyServicer* s, const v2::RegisterSwiftParams& p) { return s->RegisterSwift(p); },
      "Swift service successfully registered on Keystone server.");
}

void UnregisterSwift(ExecutionContext* ec) {
  SendSwift<v2::UnregisterSwiftParams>(
      ec, [](adapter::QuelbyServicer* s, const v2::UnregisterSwiftParams& p) { return s->UnregisterSwift(p); },
      "Swift service successfully unregistered on Keystone server.");
}

}  // namespace quelby::cli::commands
