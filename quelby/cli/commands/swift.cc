#include "quelby/cli/commands/swift.h"

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace v2 = restApi::v2::models;

std::string GetTenantId(const ExecutionContext* ec) {
  std::string id = ec->GetString("tenant-id");
  if (!id.empty() && id.back() != '/') id += "/";
  return id;
}

record::Ptr<v2::KeystoneAdminParams> GetKeystoneAdmin(const ExecutionContext* ec) {
  auto domain = ec->GetStringPtr("user-domain");
  auto user = ec->GetStringPtr("username");
  auto password = ec->GetStringPtr("password");
  if (!domain && !user && !password) return nullptr;
  v2::KeystoneAdminParams admin;
  admin.Domain = domain;
  admin.Username = user;
  admin.Password = password;
  return record::MakePtr(std::move(admin));
}

record::Ptr<v2::KeystoneScopeParams> GetKeystoneScope(const ExecutionContext* ec) {
  auto type = ec->GetStringPtr("scope-type");
  if (!type) return nullptr;
  v2::KeystoneScopeParams scope;
  scope.Type = type;
  if (*type == "Domain") {
    v2::DomainScopeParams d;
    d.DomainName = ec->GetStringPtr("domain-name");
    scope.DomainScopeParams = record::MakePtr(std::move(d));
  } else if (*type == "Project") {
    v2::ProjectScopeParams p;
    p.ProjectName = ec->GetStringPtr("project-name");
    p.DomainName = ec->GetStringPtr("project-domain-name");
    scope.ProjectScopeParams = record::MakePtr(std::move(p));
  }
  return record::MakePtr(std::move(scope));
}

record::Ptr<v2::KeystoneCredentials> GetKeystoneCredentials(const ExecutionContext* ec) {
  auto admin = GetKeystoneAdmin(ec);
  auto scope = GetKeystoneScope(ec);
  if (!admin && !scope) return nullptr;
  v2::KeystoneCredentials creds;
  creds.AdminCreds = std::move(admin);
  creds.Scope = std::move(scope);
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
