// A node's CSR and certificates through the node agent, and node host
// names. The certificate paths name files on the node, not here.
#include "pellix/server/common/hosts.rec.h"
#include "pellix/server/common/security.rec.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/csr.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

namespace {
namespace agent = ::pellix::server::common;
using context::ExecutionContext;

template <class V>
record::Slice<V> SliceOf(const std::vector<V>& v) {
  record::Slice<V> out = record::Slice<V>::Empty();
  for (const V& x : v) out.push_back(x);
  return out;
}

}  // namespace

void NodeCreateCsrRequest(ExecutionContext* ec) {
  agent::NodeCreateCsrReq req;
  req.City = ec->GetString("city");
  req.State = ec->GetString("state");
  req.Country = ec->GetString("country");
  req.Organization = ec->GetString("organization");
  req.OrganizationUnit = ec->GetString("organization-unit");
  req.EmailAddress = ec->GetString("email-address");
  req.CommonName = ec->GetString("common-name");
  req.HostIp = ec->GetString("host-ip");
  req.DnsNames = SliceOf(ec->GetStringSlice("dns-names"));
  auto [resp, err] = output::Service(ec)->NodeCreateCsrRequest(req);
  if (output::Failed(ec, err)) return;
  output::Show(ec, "node-csr", output::ValueOf(resp), KNodeCreateCsrTemplate);
}

void NodeImportSignedCsr(ExecutionContext* ec) {
  agent::NodeImportSignedCsrReq req;
  req.SignedCsrPath = ec->GetString("signedcert-path");
  req.CaCertPath = ec->GetString("cacert-path");
  auto [resp, err] = output::Service(ec)->NodeImportSignedCsr(req);
  if (output::Failed(ec, err)) return;
  output::Success(ec, "Certificates imported successfully.\n");
}

void UpdateHostnameForNodeIds(ExecutionContext* ec) {
  agent::HostnameUpdateReq req;
  req.NodeIds = SliceOf(ec->GetInt64Slice("node-ids"));
  req.Hostnames = SliceOf(ec->GetStringSlice("host-names"));
  auto [resp, err] = output::Service(ec)->NodesUpdateHostname(req);
  if (output::Failed(ec, err)) return;
  output::Success(ec, "Cluster config has been update done.\n");
}

}  // namespace quelby::cli::commands
