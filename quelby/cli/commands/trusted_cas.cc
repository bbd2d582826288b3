// Trusted certificate authorities: the PEM file is read whole and sent as it
// is; what it holds is worked out by the service.
#include "quelby/cli/commands/trusted_cas.h"

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/restApi/v2/urlparams/operations/binders.h"
#include "util/utils/file_util.h"

namespace quelby::cli::commands {

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "trusted-cas";

namespace v2 = ::quelby::restApi::v2::models;
namespace ops = ::quelby::restApi::v2::urlparams::operations;
using context::ExecutionContext;

}  // namespace

void ListTrustedCas(ExecutionContext* ec) {
  ops::ListTrustedCasParams params;
  params.Ids = ec->GetStringSlice("ids");
  params.Names = ec->GetStringSlice("names");
  auto [list, err] = output::Service(ec)->ListTrustedCas(params);
  if (output::Failed(ec, err)) return;
  output::Show(ec, kKey, output::ValueOf(list).Certificates, KTrustedCaTemplate);
}

void RegisterTrustedCas(ExecutionContext* ec) {
  if (!util::utils::RegularFileExists(ec->GetString("file-path"))) {
    output::Error(ec, "The file of the CA certificate does not exist.");
    return;
  }
  auto [pem, rerr] = ec->GetFileData("file-path");
  if (rerr) {
    output::Error(ec, rerr.Message());
    return;
  }
  v2::TrustedCaRequest ca;
  ca.Certificate = std::move(pem);
  context::FillRecord(ec, &ca);
  v2::RegisterTrustedCas req;
  context::FillRecord(ec, &req);
  req.Certificates.push_back(record::Ptr<v2::TrustedCaRequest>(std::move(ca)));
  auto [list, err] = output::Service(ec)->RegisterTrustedCas(req);
  if (output::Failed(ec, err)) return;
  output::Show(ec, kKey, output::ValueOf(list).Certificates, KTrustedCaTemplate);
}

void UnregisterTrustedCa(ExecutionContext* ec) {
  ops::UnregisterTrustedCaParams params;
  params.ID = ec->GetString("id");
  if (output::Failed(ec, output::Service(ec)->UnregisterTrustedCa(params))) return;
  output::Success(ec, "Trusted CA unregistered successfully.\n");
}

void ValidateTrustedCa(ExecutionContext* ec) {
  ops::ValidateTrustedCaByIDParams params;
  params.ID = ec->GetString("id");
  auto [ca, err] = output::Service(ec)->ValidateTrustedCa(params);
  if (output::Failed(ec, err)) return;
  output::Show(ec, kKey, output::ValueOf(ca), KTrustedCaTemplate);
}

}  // namespace quelby::cli::commands
