// What clients do inside views: NFS and SMB connections, NLM locks, SMB file
// opens, the retention lock of one file, and re-activating saved aliases.
#include <string>

#include "quelby/base/quelby_proxy.pb.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/commands/view.h"
#include "quelby/cli/commands/view_output.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/public/file_services.rec.h"
#include "quelby/server/data/public/views.rec.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace pub = server::data::public_;
using Connection = tarvex::quelby::proxy::GetNfsConnectionsResult_Connection;

// Handlers for what clients hold open in views. A handler builds its request from the command's
// parameters, makes at most one call on the service, and then either reports the error and stops
// or prints the outcome. Errors from the call come back beside the result, so a result is read
// only after the error test. Most listings replace a null response with an empty record before
// showing it, while the NFS listing and the lock status print nothing in that case.
// GetFileLockStatus and CreateFileLock end in the same PrintLockStatus.
void ListNfsConnections(ExecutionContext* ec) {
  tarvex::quelby::proxy::GetConnectionsArg arg;
  for (const std::string& name : ec->GetStringSlice("names")) arg.add_view_name_vec(name);
  auto [result, err] = ec->Ctx->QuelbyService->ListNfsConnections(arg);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  if (!result) return;
  const auto& r = *result;
  // The response carries its own status besides err. A nonzero status with 3 connections prints
  // the warning and then the 3 connections; with 0 connections it ends silently; a zero status
  // with 0 connections still reaches Show with an empty list.
  if (r.status().error() != 0 && r.connection_vec_size() > 0)
    output::Error(ec, "Partial result set may have been returned due to errors.\n");
  // A failed listing without connections prints nothing.
  if (r.status().error() != 0 && r.connection_vec_size() == 0) return;
  record::Slice<util::proto::MessagePtr<Connection>> list = record::Slice<util::proto::MessagePtr<Connection>>::Empty();
  for (const Connection& c : r.connection_vec()) list.emplace_back(c);
  output::Show(ec, "view", list, KNfsConnectionsDetailsTemplate);
}

void ListSmbConnections(ExecutionContext* ec) {
  pub::GetSmbConnectionParam params;
  context::FillRecord(ec, &params);
  auto [list, err] = ec->Ctx->QuelbyService->ListSmbConnections(params);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  output::Show(ec, "view", list, KSmbConnectionsDetailsTemplate);
}

void ListNlmLocks(ExecutionContext* ec) {
  pub::ListNlmLocksQueryParameters params;
  context::FillRecord(ec, &params);
  auto [resp, err] = ec->Ctx->QuelbyService->ListNlmLocks(params);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  // The verbose flag changes only the layout; the request and the data shown are the same either
  // way.
  const Template<pub::ListNlmLocksResponse>& layout = ec->GetBool("verbose") ? KNlmLocksDetailsTemplate : KNlmLocksTemplate;
  output::Show(ec, "view", resp ? *resp : pub::ListNlmLocksResponse{}, layout);
}

void ClearNlmLocks(ExecutionContext* ec) {
  pub::ClearNlmLocksParameters params;
  context::FillRecord(ec, &params);
  if (auto err = ec->Ctx->QuelbyService->ClearNlmLocks(params)) {
    output::Error(ec, err->Message);
    return;
  }
  // The id comes from the request, not from the service, and reads as empty between the brackets
  // when no client id was given.
  output::Success(ec, "NLM locks acquired by client [id: " + params.ClientId.value_or("") + "] are cleared.");
}

void ListSmbFileOpens(ExecutionContext* ec) {
  pub::SmbActiveOpenQueryParameters params;
  context::FillRecord(ec, &params);
  auto [resp, err] = ec->Ctx->QuelbyService->ListSmbFileOpens(params);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  output::Show(ec, "view", resp ? *resp : pub::SmbActiveFileOpensResponse{}, KSmbFileOpensDetailsTemplate);
}

// An open id of -1 stands for every open of the file. The question is asked only for that value
// and only in interactive mode; elsewhere the call goes ahead unasked. An unset id does not
// compare equal to -1, so it asks nothing either.
void CloseSmbFileOpen(ExecutionContext* ec) {
  pub::CloseSmbFileOpenParameters params;
  context::FillRecord(ec, &params);
  // Closing every open of the file is confirmed in the shell first.
  if (params.OpenId == -1 && ec->Ctx->IsInteractiveMode &&
      !utils::PromptForConfirmation(ec->Ctx->CmdLine, "proceed to close all open file handles"))
    return;
  // Declining the prompt has already returned, without a message and before anything was closed.
  if (auto err = ec->Ctx->QuelbyService->CloseSmbFileOpen(params)) {
    output::Error(ec, err->Message);
    return;
  }
  // The fields are optional, so unset ones fall back to an empty text or 0 here. The id is passed
  // as text, which is why it appears in quotes.
  output::Success(ec, record::GoSprintf("SMB file path %q in the view %q with open id %q is closed.",
                                         {params.FilePath.value_or(""), params.ViewName.value_or(""),
                                          std::to_string(params.OpenId.value_or(0))}));
}

namespace {

void PrintLockStatus(ExecutionContext* ec, const record::Ptr<pub::FileLockStatus>& status) {
  if (!status) return;
  output::Show(ec, "view", *status, KFileLockStatusTemplate);
}

}  // namespace

void GetFileLockStatus(ExecutionContext* ec) {
  pub::FileLockStatusParams params;
  context::FillRecord(ec, &params);
  // The view name travels beside the parameter record, and stays unset if the option was not
  // given.
  auto [status, err] = ec->Ctx->QuelbyService->GetFileLockStatus(ec->GetStringPtr("view-name"), &params);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintLockStatus(ec, status);
}

void CreateFileLock(ExecutionContext* ec) {
  pub::LockFileParams params;
  context::FillRecord(ec, &params);
  // The expiry is worked out before the service is called, so a bad duration locks nothing.
  auto [expiry, expiryErr] = getExpiryMsecs(ec);
  if (expiryErr) {
    output::Error(ec, expiryErr.Message());
    return;
  }
  // Set after FillRecord so that the computed expiry is the last value written; without one,
  // whatever FillRecord left stays.
  if (expiry) params.ExpiryTimestampMsecs = expiry;
  auto [status, err] = ec->Ctx->QuelbyService->CreateFileLock(ec->GetStringPtr("view-name"), &params);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintLockStatus(ec, status);
}

void ActivateViewAliases(ExecutionContext* ec) {
  auto [result, err] = ec->Ctx->QuelbyService->ActivateViewAliases(ec->GetStringPtr("name"));
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  // Printed before the result because a successful call does not mean that the activation has
  // finished.
  output::Success(ec, "This could be long running request. Please run the list view command to see the status.");
  output::Show(ec, "view", result ? *result : pub::ActivateViewAliasesResult{}, KViewAliasTemplate);
}

}  // namespace quelby::cli::commands
