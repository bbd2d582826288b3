// Certificate signing requests the service keeps: create, list, delete, and
// the import of a signed certificate read from a local file.
#include "quelby/cli/commands/csr.h"

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/restApi/v2/urlparams/operations/binders.h"
#include "util/utils/file_util.h"

namespace quelby::cli::commands {

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "csr";

namespace v2 = ::quelby::restApi::v2::models;
namespace ops = ::quelby::restApi::v2::urlparams::operations;
using context::ExecutionContext;

}  // namespace

v2::CreateCsrRequest CsrRequestFromParams(ExecutionContext* ec) {
  v2::CreateCsrRequest req;
  context::FillRecord(ec, &req);
  return req;
}

bool ReadCertificateFile(ExecutionContext* ec, const std::string& param, const std::string& missing,
                         std::string* content) {
  if (!util::utils::RegularFileExists(ec->GetString(param))) {
    output::Error(ec, missing);
    return false;
  }
  auto [data, err] = ec->GetFileData(param);
  if (err) {
    output::Error(ec, err.Message());
    return false;
  }
  *content = std::move(data);
  return true;
}

void CreateCsr(ExecutionContext* ec) {
  auto [csr, err] = output::Service(ec)->CreateCsr(CsrRequestFromParams(ec));
  if (output::Failed(ec, err)) return;
  output::Show(ec, kKey, output::ValueOf(csr), KCreateCsrTemplate);
}

void ListCsrs(ExecutionContext* ec) {
  ops::GetCsrListParams params;
  params.ServiceName = ec->GetStringPtr("service-name");
  params.Ids = ec->GetStringSlice("ids");
  auto [list, err] = output::Service(ec)->ListCsrs(params);
  if (output::Failed(ec, err)) return;
  output::Show(ec, kKey, output::ValueOf(list), KListCsrTemplate);
}

void DeleteCsr(ExecutionContext* ec) {
  ops::DeleteCsrParams params;
  params.ID = ec->GetString("id");
  if (output::Failed(ec, output::Service(ec)->DeleteCsr(params))) return;
  output::Success(ec, "Csr delete successfully.\n");
}

void ImportCsr(ExecutionContext* ec) {
  std::string certificate;
  if (!ReadCertificateFile(ec, "certificate-path", "The file of the certificate does not exit.", &certificate)) return;
  v2::UpdateCertificateByCsrRequest req;
  context::FillRecord(ec, &req);
  req.Certificate = std::move(certificate);
  auto [answer, err] = output::Service(ec)->ImportCsr(req);
  if (output::Failed(ec, err)) return;
  output::Success(ec, "Certificate import successfully.\n");
}

}  // namespace quelby::cli::commands
