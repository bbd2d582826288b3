// Certificate signing requests the service keeps: create, list, delete, and
// the import of a signed certificate read from a local file.
#include "quelby/cli/commands/csr.h"

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/restApi/v2/urlparams/operations/binders.h"
#include "util/utils/file_util.h"

namespace quelby::cli::commands {

namespace {
namespace v2 = ::quelby::restApi::v2::models;
namespace ops = ::quelby::restApi::v2::urlparams::operations;
using context::ExecutionContext;

record::Slice<std::string> Texts(const std::vector<std::string>& v) {
  record::Slice<std::string> out = record::Slice<std::string>::Empty();
  for (const std::string& s : v) out.push_back(s);
  return out;
}

template <class T>
void PrintCsr(ExecutionContext* ec, const T& value, const std::string& templateText) {
  utils::HandleOutput(value, "csr", templateText, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

}  // namespace

v2::CreateCsrRequest CsrRequestFromParams(ExecutionContext* ec) {
  v2::CreateCsrRequest req;
  v2::CommonCsrRequestParams& p = req.CommonCsrRequestParams;
  p.Organization = ec->GetStringPtr("organization");
  p.OrganizationUnit = ec->GetStringPtr("organization-unit");
  p.CountryCode = ec->GetStringPtr("country");
  p.State = ec->GetStringPtr("state");
  p.City = ec->GetStringPtr("city");
  p.KeyType = ec->GetStringPtr("key-type");
  p.KeySizeBits = ec->GetInt64Ptr("key-size");
  p.DNSNames = Texts(ec->GetStringSlice("dns-names"));
  p.HostIps = Texts(ec->GetStringSlice("host-ips"));
  p.EmailAddress = ec->GetStringPtr("email-address");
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
  v2::CreateCsrRequest req = CsrRequestFromParams(ec);
  req.CommonCsrRequestParams.CommonName = ec->GetStringPtr("common-name");
  req.CommonCsrRequestParams.ServiceName = ec->GetStringPtr("service-name");
  auto [csr, err] = output::Service(ec)->CreateCsr(req);
  if (output::Failed(ec, err)) return;
  PrintCsr(ec, output::ValueOf(csr), KCreateCsrTemplate);
}

void ListCsrs(ExecutionContext* ec) {
  ops::GetCsrListParams params;
  params.ServiceName = ec->GetStringPtr("service-name");
  params.Ids = ec->GetStringSlice("ids");
  auto [list, err] = output::Service(ec)->ListCsrs(params);
  if (output::Failed(ec, err)) return;
  PrintCsr(ec, output::ValueOf(list), KListCsrTemplate);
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
  req.CsrID = ec->GetStringPtr("id");
  req.Certificate = std::move(certificate);
  auto [answer, err] = output::Service(ec)->ImportCsr(req);
  if (output::Failed(ec, err)) return;
  output::Success(ec, "Certificate import successfully.\n");
}

}  // namespace quelby::cli::commands
