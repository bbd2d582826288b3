// Key-management servers: the create, update, list and delete calls of the
// kmsConfig endpoint. Certificate and key files are read whole and sent as
// they are; secrets of a reply are never printed.
#include "quelby/cli/commands/kms.h"

#include <algorithm>
#include <cctype>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/data/public/kms.rec.h"
#include "quelby/server/data/public/protection_source_enums.rec.h"
#include "quelby/server/data/public/user_enums.rec.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using output::Failed;
using output::Service;
using KmsType = pub::ClusterConfigProto_KMSConfig_Type;

// The secrets a reply may carry back.
void DropSecrets(pub::KmsConfigurationResponse* r) {
  if (r->AwsKms) r->AwsKms->SecretAccessKey.reset();
  if (r->AzureKms)
    for (auto* vault : {&r->AzureKms->TarvexKeyVault, &r->AzureKms->CustomerKeyVault})
      if (*vault && (*vault)->AzureCredentials) (*vault)->AzureCredentials->ClientSecretKey.reset();
}

void PrintKms(ExecutionContext* ec, pub::KmsConfigurationResponse r) {
  DropSecrets(&r);
  output::Show(ec, "kms", r, KKmsDetailsTemplate);
}

void Answer(ExecutionContext* ec, const adapter::Result<pub::KmsConfigurationResponse>& result) {
  if (Failed(ec, result.second)) return;
  PrintKms(ec, output::ValueOf(result.first));
}

// The whole content of the file a parameter names into `into`; false (the
// read error reported) when it cannot be read.
bool ReadInto(ExecutionContext* ec, const std::string& param, std::optional<std::string>* into) {
  auto [data, err] = ec->GetFileData(param);
  if (err) {
    output::Error(ec, err.Message());
    return false;
  }
  *into = std::move(data);
  return true;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

}  // namespace

void CreateCryptsoftKmsConfig(ExecutionContext* ec) {
  pub::KmsCreateRequestParameters req;
  pub::KmsConfiguration& c = req.KmsConfiguration;
  c.ServerType = KmsType::kCryptsoftKMS;
  pub::CryptsoftKmsConfiguration& kmip = c.CryptsoftKms.emplace();
  context::FillRecord(ec, &req);
  if (!ReadInto(ec, "client-certificate", &kmip.ClientCertificate) || !ReadInto(ec, "client-key", &kmip.ClientKey) ||
      !ReadInto(ec, "ca-certificate-path", &kmip.CaCertificate))
    return;
  Answer(ec, Service(ec)->CreateKmsConfig(req));
}

void CreateAwsKmsConfig(ExecutionContext* ec) {
  pub::KmsCreateRequestParameters req;
  pub::KmsConfiguration& c = req.KmsConfiguration;
  c.ServerType = KmsType::kAwsKMS;
  // An unknown method would be left out, and the service would pick one.
  if (const std::string m = ec->GetString("auth-method"); !pub::DisplayStringToAuthmenthodType(m)) {
    output::Error(ec, output::UnknownWordMessage("auth-method", m, {"IAMUser", "IAMRole", "STS"}));
    return;
  }
  pub::AwsKmsConfiguration& aws = c.AwsKms.emplace();
  context::FillRecord(ec, &req);
  if (ec->GetStringPtr("ca-certificate-path") && !ReadInto(ec, "ca-certificate-path", &aws.CaCertificate)) return;
  Answer(ec, Service(ec)->CreateKmsConfig(req));
}

void CreateAzureKmsConfig(ExecutionContext* ec) {
  pub::KmsCreateRequestParameters req;
  pub::KmsConfiguration& c = req.KmsConfiguration;
  c.ServerType = KmsType::kAzureKMS;
  if (const std::string m = ec->GetString("azure-kms-auth-method"); !pub::DisplayStringToMSAuthmenthodType(m)) {
    output::Error(ec, output::UnknownWordMessage("azure-kms-auth-method", m,
                                                 {"None", "ClientSecret", "AzureManagedIdentity", "UseLanthor"}));
    return;
  }
  context::FillRecord(ec, &req);
  pub::AzureKmsConfiguration azure;
  const std::string owner = ec->GetString("vault-owner");
  if (!owner.empty()) {
    azure.VaultOwner = pub::DisplayStringToVaultOwnerType(owner);
    pub::KeyVaultParams vault;
    vault.AzureCredentials.emplace();
    context::FillRecord(ec, &vault);
    const std::string kind = Upper(owner);
    if (kind == "TARVEXMANAGED") {
      azure.TarvexKeyVault = record::Ptr<pub::KeyVaultParams>(std::move(vault));
    } else if (kind == "CUSTOMERMANAGED") {
      azure.CustomerKeyVault = record::Ptr<pub::KeyVaultParams>(std::move(vault));
    } else {
      output::Error(ec, record::GoSprintf("Invalid Vault Owner: %s specified.", {owner}));
      return;
    }
  }
  c.AzureKms = record::Ptr<pub::AzureKmsConfiguration>(std::move(azure));
  Answer(ec, Service(ec)->CreateKmsConfig(req));
}

void GetKmsConfig(ExecutionContext* ec) {
  pub::KmsListQueryParameters query;
  context::FillRecord(ec, &query);
  auto [list, err] = Service(ec)->GetKmsConfig(query);
  if (Failed(ec, err)) return;
  for (pub::KmsConfigurationResponse& r : list) DropSecrets(&r);
  output::Show(ec, "kms", list, KKmsDetailsTemplate);
}

void UpdateCryptsoftKmsConfig(ExecutionContext* ec) {
  pub::KmsUpdateRequestParameters req;
  pub::CryptsoftKmsUpdateParams& kmip = req.CryptsoftKms.emplace();
  context::FillRecord(ec, &req);
  if ((kmip.ServerIp || kmip.ServerPort) && !ec->GetBool("confirm")) {
    output::Error(ec,
                  "Need confirmation to run the command. Please make sure the new updated KMS server is same as the "
                  "one configured before.");
    return;
  }
  struct File {
    const char* param;
    std::optional<std::string>* into;
  } files[] = {{"client-certificate", &kmip.ClientCertificate},
               {"client-key", &kmip.ClientKey},
               {"ca-certificate-path", &kmip.CaCertificate}};
  for (const File& f : files)
    if (!ec->GetString(f.param).empty() && !ReadInto(ec, f.param, f.into)) return;
  Answer(ec, Service(ec)->UpdateKmsConfig(req));
}

void UpdateAwsKmsConfig(ExecutionContext* ec) {
  pub::KmsUpdateRequestParameters req;
  pub::AwsKmsUpdateParams& aws = req.AwsKms.emplace();
  context::FillRecord(ec, &req);
  if (ec->GetStringPtr("ca-certificate-path") && !ReadInto(ec, "ca-certificate-path", &aws.CaCertificate)) return;
  Answer(ec, Service(ec)->UpdateKmsConfig(req));
}

void DeleteKmsConfig(ExecutionContext* ec) {
  pub::KmsDeleteParams params;
  context::FillRecord(ec, &params);
  if (Failed(ec, Service(ec)->DeleteKmsConfig(&params))) return;
  output::Success(ec, "KMS deleted successfully.\n");
}

}  // namespace quelby::cli::commands
