#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/nfsshare.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace v2 = restApi::v2::models;

namespace {

// A FlashBlade registration from ip and api-token.
v2::RemoteStorageInfo Registration(const ExecutionContext* ec) {
  v2::FlashBladeRegistrationInfo reg;
  context::FillRecord(ec, &reg);
  v2::FlashbladeParams params;
  params.RegistrationParams = record::MakePtr(std::move(reg));
  v2::RemoteStorageInfo info;
  info.CommonRemoteStorageInfo.Product = "FlashBlade";
  info.FlashbladeParams = record::MakePtr(std::move(params));
  return info;
}

void DropToken(v2::RemoteStorageInfo* info) {
  if (info->FlashbladeParams && info->FlashbladeParams->RegistrationParams)
    info->FlashbladeParams->RegistrationParams->APIToken.reset();
}

// The record as registered, with the id the service gave it.
void PrintRegistered(const ExecutionContext* ec, v2::RemoteStorageInfo info,
                     const record::Ptr<v2::RemoteStorageInfo>& answer) {
  info.CommonRemoteStorageInfo.ID = answer ? answer->CommonRemoteStorageInfo.ID : std::nullopt;
  DropToken(&info);
  output::Show(ec, "nfs-share", info, KRemoteStorageTemplate);
}

}  // namespace

void RegisterRemoteStorage(ExecutionContext* ec) {
  v2::RemoteStorageInfo info = Registration(ec);
  auto [answer, err] = ec->Ctx->QuelbyService->AddRemoteStorage(info);
  if (err) return output::Error(ec, err->Message);
  PrintRegistered(ec, std::move(info), answer);
}

void ListRemoteStorages(ExecutionContext* ec) {
  auto [list, err] = ec->Ctx->QuelbyService->GetRemoteStorages();
  if (err) return output::Error(ec, err->Message);
  if (!list || list->RemoteStorages.empty())
    return utils::HandleSuccessMessage("No registered remote storage in cluster.\n", ec->Ctx->PrintFormat,
                                       ec->Ctx->CmdLine);
  for (auto& s : list->RemoteStorages)
    if (s) DropToken(s.get());
  output::Show(ec, "nfs-share", list->RemoteStorages, KRemoteStorageTemplate);
}

void UpdateRemoteStorage(ExecutionContext* ec) {
  v2::RemoteStorageInfo info = Registration(ec);
  auto [answer, err] = ec->Ctx->QuelbyService->UpdateRemoteStorage(ec->GetInt64("id"), info);
  if (err) return output::Error(ec, err->Message);
  PrintRegistered(ec, std::move(info), answer);
}

void DeleteRemoteStorage(ExecutionContext* ec) {
  int64_t id = ec->GetInt64("id");
  if (auto err = ec->Ctx->QuelbyService->DeleteRemoteStorage(id)) return output::Error(ec, err->Message);
  utils::HandleSuccessMessage(record::GoSprintf("Remote storage with id %d unregistered succesfully.", {id}),
                              ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

}  // namespace quelby::cli::commands
