// Server and client CSRs made as a pair, and the import of their two signed
// certificates. The private key of an import answer is never printed.
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/csr.h"
#include "quelby/cli/commands/templates.h"
#include "util/utils/file_util.h"

namespace quelby::cli::commands {

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "clientcsr";

namespace v2 = ::quelby::restApi::v2::models;
using context::ExecutionContext;

}  // namespace

void CreateClientcsr(ExecutionContext* ec) {
  auto [pair, err] = output::Service(ec)->CreateClientcsr(CsrRequestFromParams(ec));
  if (output::Failed(ec, err)) return;
  output::Show(ec, kKey, output::ValueOf(pair), KCreateClientcsrTemplate);
}

void ImportClientcsr(ExecutionContext* ec) {
  // Both files must exist before either is read.
  struct File {
    const char* param;
    const char* missing;
  } files[] = {{"server-certificate-path", "The file of the server certificate does not exit."},
               {"client-certificate-path", "The file of the client certificate does not exit."}};
  for (const File& f : files)
    if (!util::utils::RegularFileExists(ec->GetString(f.param))) {
      output::Error(ec, f.missing);
      return;
    }
  v2::ImportCertificateByClientcsrRequest req;
  std::string server, client;
  if (!ReadCertificateFile(ec, files[0].param, files[0].missing, &server) ||
      !ReadCertificateFile(ec, files[1].param, files[1].missing, &client))
    return;
  req.CertificateServer = std::move(server);
  req.CertificateClient = std::move(client);
  auto [answer, err] = output::Service(ec)->ImportClientcsr(req);
  if (output::Failed(ec, err)) return;
  v2::ImportCertificateByClientcsrResponseBody shown = output::ValueOf(answer);
  shown.PrivateKey.reset();
  output::Show(ec, kKey, shown, KImportClientcsrTemplate);
}

}  // namespace quelby::cli::commands
