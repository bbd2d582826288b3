// Web-server certificate, source certificates and SSH keys.
#include "pellix/server/common/security.rec.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/data/public/certificates.rec.h"
#include "quelby/server/data/public/cluster.rec.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using namespace output;

// The web-server certificate as printed: the private key is never shown,
// not even in the JSON forms.
void PrintCertificate(ExecutionContext* ec, pub::SslCertificateConfig config) {
  // config is taken by value, so the key is dropped from this copy alone.
  config.PrivateKey.reset();
  Print(ec, config, KSSLCertTemplate);
}

// The content of the file a parameter names; empty when there is none (the
// reader's error is not reported).
std::string FileContent(ExecutionContext* ec, const std::string& param) { return ec->GetFileData(param).first; }

// Sends the cluster record with its new key list and prints the keys the
// service keeps.
void SendKeys(ExecutionContext* ec, const pub::Cluster& cluster) {
  // The whole record is sent, so callers must pass one that was fetched first and then changed in
  // its key list.
  auto [updated, err] = Service(ec)->UpdateCluster(cluster);
  if (Failed(ec, err)) return;
  Print(ec, ValueOf(updated), KClusterSshKeysTemplate);
}

}  // namespace

void GetSSLCertificateFromCluster(ExecutionContext* ec) {
  auto [config, err] = Service(ec)->ClusterListSSLCertificate();
  if (Failed(ec, err)) return;
  PrintCertificate(ec, ValueOf(config));
}

void UpdateSSLCertificateOfCluster(ExecutionContext* ec) {
  pub::SslCertificateConfig config;
  // A file that yields no content leaves its field unset instead of sending an empty text.
  if (std::string cert = FileContent(ec, "ssl-certificate"); !cert.empty()) config.Certificate = std::move(cert);
  if (std::string key = FileContent(ec, "ssl-cert-private-key"); !key.empty()) config.PrivateKey = std::move(key);
  auto [updated, err] = Service(ec)->UpdateSSLCertificateOfCluster(&config);
  if (Failed(ec, err)) return;
  PrintCertificate(ec, ValueOf(updated));
}

void DeleteSSLCertificateFromCluster(ExecutionContext* ec) {
  auto [ok, err] = Service(ec)->DeleteSSLCertificateFromCluster();
  if (Failed(ec, err)) return;
  Success(ec, "Deletion of the SSL certificate from the Cluster is successful.");
}

void CreateSourceGlobalCertificate(ExecutionContext* ec) {
  // The time in seconds is appended so that repeated runs with one cert-name get different names:
  // "agent" at second 1700000000 becomes "agent_1700000000".
  const std::string name = ec->GetString("cert-name") + "_" + std::to_string(NowSecs());
  pub::DeployCertParameters params;
  params.CertFileName = name;
  params.ValidDays = ec->GetInt64("cert-validity");
  pub::HostInfo host;
  // Fills the host's name, user, password and target from the four host parameters; the
  // certificate's name and validity are set by hand above because they belong to another record.
  context::FillRecord(ec, &host);
  // This must be worked out before host is moved into the list below, after which its fields can
  // no longer be relied on. With neither a user name nor a password the deployment counts as
  // local, and the message tells the user to copy the certificate from there.
  const bool local = !host.UserName && !host.Password;
  params.HostsInfoList.push_back(std::move(host));
  // This call returns an error alone, so the message is built from the name made here, suffix
  // included.
  if (Failed(ec, Service(ec)->CreateSourceGlobalCertificate(params))) return;
  std::string message = record::GoSprintf("Certificate %q generation and deployment successful.\n", {name});
  if (local) message += "It has been locally deployed at the given path.\nPlease copy it over to your machine safely.\n";
  Success(ec, message);
}

void ListSourceGlobalCertificates(ExecutionContext* ec) {
  auto [list, err] = Service(ec)->ListSourceGlobalCertificates();
  if (Failed(ec, err)) return;
  Print(ec, ValueOf(list), KClusterCertificateListTemplate);
}

void AddSshKey(ExecutionContext* ec) {
  // The service takes the key list as part of the cluster record, so the record is fetched,
  // extended and sent back. Keys already present stay in it.
  auto [cluster, err] = Service(ec)->GetClusterInfo();
  if (Failed(ec, err)) return;
  pub::Cluster c = ValueOf(cluster);
  if (std::string key = FileContent(ec, "ssh-key-file-path"); !key.empty()) c.UpdateClusterParams.AuthorizedSshPublicKeys.push_back(key);
  SendKeys(ec, c);
}

void RemoveSshKey(ExecutionContext* ec) {
  auto [cluster, err] = Service(ec)->GetClusterInfo();
  if (Failed(ec, err)) return;
  const std::string key = FileContent(ec, "ssh-key-file-path");
  pub::Cluster c = ValueOf(cluster);
  record::Slice<std::string> kept = record::Slice<std::string>::Empty();
  // Keys are compared as whole texts. AddSshKey stores what the same reader returns, so the file
  // used for removal must hold the same text as the one used for adding; every equal entry goes.
  for (const std::string& k : c.UpdateClusterParams.AuthorizedSshPublicKeys)
    if (k != key) kept.push_back(k);
  // An empty list would be left out of the body and change nothing.
  if (kept.empty()) kept.push_back("");
  c.UpdateClusterParams.AuthorizedSshPublicKeys = std::move(kept);
  SendKeys(ec, c);
}

void ListSshKeys(ExecutionContext* ec) {
  auto [cluster, err] = Service(ec)->GetClusterInfo();
  if (Failed(ec, err)) return;
  Print(ec, ValueOf(cluster), KClusterSshKeysTemplate);
}

void RotateClusterSshKeys(ExecutionContext* ec) {
  // Success here means that the rotation was accepted, not that it has finished, which is why the
  // message says initiated.
  auto [resp, err] = Service(ec)->RotateClusterSshKeys();
  if (Failed(ec, err)) return;
  Success(ec, "Ssh key rotation has been initiated.\n");
}

}  // namespace quelby::cli::commands
