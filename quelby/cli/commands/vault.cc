// External-target (vault) commands: create, list and update, the per-kind
// credentials; and the lookups of one target that other commands share.
#include "quelby/cli/commands/vault.h"

#include <cctype>

#include "glog/glog.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/first_listed.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/commands/vault_executors.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/assemblers/old_vault.h"
#include "quelby/server/data/public/vault_enums.h"
#include "util/record/json.h"
#include "util/record/text.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace pub = server::data::public_;
using server::utils::ErrorCode;
using server::utils::MakeCommandError;

Built<std::optional<pub::Vault>> getVaultById(const ExecutionContext* ec, int64_t id) {
  pub::VaultQueryParameters query;
  query.Id = id;
  return FirstListed(ec->Ctx->QuelbyService->ListVaults(query),
                     record::GoSprintf("Vault having ID: %d does not exist.", {id}),
                     [id](const pub::Vault& v) -> std::optional<std::string> {
                       if (v.Id && *v.Id == id) return std::nullopt;
                       return record::GoSprintf("Incorrect Vault returned from the server. Requested: %d Returned: %d",
                                                {id, v.Id.value_or(0)});
                     });
}

Built<std::optional<pub::Vault>> getVaultByName(const ExecutionContext* ec, const std::string& name) {
  pub::VaultQueryParameters query;
  query.Name = name;
  return FirstListed(ec->Ctx->QuelbyService->ListVaults(query),
                     record::GoSprintf("Vault having name: %s does not exist.", {name}),
                     [&name](const pub::Vault& v) -> std::optional<std::string> {
                       if (v.Name && *v.Name == name) return std::nullopt;
                       return record::GoSprintf("Incorrect Vault returned from the server. Requested: %s Returned: %s",
                                                {name, v.Name.value_or("")});
                     });
}

namespace {

constexpr char kTemplateName[] = "vault";
using Type = pub::ExternalTargetType;

template <class T>
T& Made(record::Ptr<T>* p) {
  if (!*p) p->emplace();
  return **p;
}

// The record as printed: no output form carries a credential secret.
pub::Vault WithoutSecrets(pub::Vault v) {
  v.ClientPrivateKey.reset();
  if (v.Config) {
    pub::VaultConfig& c = *v.Config;
    if (c.Amazon) {
      c.Amazon->SecretAccessKey.reset();
      c.Amazon->CredentialBlob.reset();
      if (c.Amazon->C2sAccessPortal) c.Amazon->C2sAccessPortal->ClientCertificatePassword.reset();
    }
    if (c.Google) c.Google->ClientPrivateKey.reset();
    if (c.Azure) c.Azure->StorageAccessKey.reset();
    if (c.Oracle) c.Oracle->SecretAccessKey.reset();
    if (c.Qstar) c.Qstar->Password.reset();
    if (c.Nas) c.Nas->Password.reset();
  }
  return v;
}

void PrintVault(const ExecutionContext* ec, const record::Ptr<pub::Vault>& v) {
  output::Show(ec, kTemplateName, WithoutSecrets(v ? *v : pub::Vault{}), KVaultDetailsTemplate);
}

// The request as JSON indented by two blanks, every secret as asterisks.
void DumpRequest(const char* kind, const pub::Vault& v) {
  if (!glog::V(3)) return;
  record::EncodeOptions o;
  o.mask_secrets = true;
  glog::Infof("Dump of %s Create vault request:\n %s", kind, record::IndentJson(record::ToJsonString(v, o)));
}

bool IsCloud(Type t) {
  switch (t) {
    case Type::kAmazon:
    case Type::kS3Gov:
    case Type::kAmazonC2S:
    case Type::kS3Compatible:
    case Type::kOracle:
    case Type::kGoogle:
    case Type::kAzure:
    case Type::kAzureGovCloud:
      return true;
    default:
      return false;
  }
}

// The checks and credentials of one kind of target for create; the first
// failure's text, or none.
class CreateRequest {
 public:
  CreateRequest(const ExecutionContext* ec, pub::Vault* v) : ec_(ec), v_(v), config_(*v->Config) {}

  std::optional<std::string> Cloud(Type type) {
    auto bucket = ec_->GetStringPtr("bucket-name");
    if (!bucket) return "Bucket name is required for a Cloud vault type.";
    config_.BucketName = *bucket;
    switch (type) {
      case Type::kOracle: return Oracle();
      case Type::kGoogle: return Google();
      case Type::kAzure:
      case Type::kAzureGovCloud: return Azure();
      default: return Amazon(type);
    }
  }

  std::optional<std::string> QStar() {
    const pub::QStarServerCredentials& q = *config_.Qstar;
    if (!q.Host) return "QStar service host IP or DNS name should be specified.";
    if (!q.Username) return "QStar service username should be specified.";
    if (!q.Password) return "QStar service password should be specified.";
    if (q.IntegralVolumeNames.empty()) return "QStar mounted integral volume names not specified.";
    return std::nullopt;
  }

  // The display names the rows read: a name that names none is refused.
  std::optional<std::string> Nas() {
    const pub::NasCredentials& n = *config_.Nas;
    if (!n.Host) return "NAS service host IP or name should be specified.";
    if (!n.MountPath) return "NAS service mount path should be specified.";
    if (!n.ShareType) return record::GoSprintf("Unknown share type %s", {ec_->GetString("nas-share-type")});
    if (auto text = ec_->GetStringPtr("nas-nfs-version-number"); text && !n.NfsVersionNumber)
      return record::GoSprintf("Unknown NFS version number: %s", {*text});
    if (auto text = ec_->GetStringPtr("nas-nfs-security-type"); text && !n.NfsSecurityType)
      return record::GoSprintf("Unknown NFS security type: %s", {*text});
    return std::nullopt;
  }

  // The three C2S files: a file that is named must hold something.
  std::optional<std::string> C2SFiles() {
    struct File {
      const char* param;
      std::optional<std::string>* field;
    } files[] = {{"aws-c2s-client-priv-key-file-loc", &v_->ClientPrivateKey},
                 {"aws-c2s-ca-cert-key-file-loc", &v_->CaTrustedCertificate},
                 {"aws-c2s-client-cert-key-file-loc", &v_->ClientCertificate}};
    for (const File& f : files) {
      *f.field = std::string();
      if (!Given(ec_, f.param)) continue;
      auto [data, err] = ec_->GetFileData(f.param);
      if (err) return err.Message();
      *f.field = data;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> Oracle() {
    pub::OracleCloudCredentials& o = *config_.Oracle;
    if (!o.AccessKeyId) return "oracle access key Id should be specified.";
    if (!o.SecretAccessKey) return "oracle secret access key should be specified.";
    if (!o.TierType) {
      o.TierType = pub::ConvertStringToOracleTierType(ec_->GetString("tier-type"));
      if (!o.TierType) return "Oracle tier-type cannot be empty.";
      o.Tenant = ec_->GetStringPtr("oracle-tenant");
    }
    DumpRequest("Oracle", *v_);
    return std::nullopt;
  }

  std::optional<std::string> Amazon(Type type) {
    pub::AmazonCloudCredentials& a = Made(&config_.Amazon);
    if (type == Type::kAmazonC2S) {
      struct Required {
        const char* param;
        const char* missing;
      } required[] = {{"aws-c2s-agency", "AWS C2S Agency should be specified."},
                      {"aws-c2s-role", "AWS C2S Role should be specified."},
                      {"aws-c2s-mission", "AWS C2S Mission should be specified."},
                      {"aws-c2s-base-url", "AWS C2S BaseUrl should be specified."},
                      {"aws-c2s-secret-key", "AWS C2S Secret Key should be specified."}};
      for (const Required& r : required)
        if (!ec_->GetStringPtr(r.param)) return r.missing;
      pub::C2SAccessPortal& portal = Made(&a.C2sAccessPortal);
      portal.Agency = ec_->GetStringPtr("aws-c2s-agency");
      portal.Role = ec_->GetStringPtr("aws-c2s-role");
      portal.Mission = ec_->GetStringPtr("aws-c2s-mission");
      portal.BaseUrl = ec_->GetStringPtr("aws-c2s-base-url");
      portal.ClientCertificatePassword = ec_->GetStringPtr("aws-c2s-secret-key");
    } else if (auto endpoint = ec_->GetStringPtr("aws-credential-endpoint")) {
      // Credentials come from a credential process.
      if (Given(ec_, "aws-access-key-id")) return "AWS access key Id should not be specified with credential process.";
      if (Given(ec_, "aws-secret-access-key"))
        return "AWS secret access key should not be specified with credential process.";
      auto blob = ec_->GetStringPtr("aws-credential-blob");
      if (!blob) return "AWS credential blob should be specified.";
      a.CredentialEndpoint = *endpoint;
      a.CredentialBlob = *blob;
    } else {
      auto id = ec_->GetStringPtr("aws-access-key-id");
      if (!id) return "AWS access key Id should be specified.";
      auto secret = ec_->GetStringPtr("aws-secret-access-key");
      if (!secret) return "AWS secret access key should be specified.";
      a.AccessKeyId = *id;
      a.SecretAccessKey = *secret;
    }
    auto region = ec_->GetStringPtr("aws-region");
    if (type == Type::kS3Compatible) {
      if (region) return "AWS region should not be specified for S3-compatible vault type.";
      auto url = ec_->GetStringPtr("s3-compatible-service-url");
      if (!url) return "S3 compatible service URL should be specified.";
      a.ServiceUrl = *url;
      a.UseHttps = ec_->GetBoolPtr("s3-compatible-use-https");
      a.SignatureVersion = ec_->GetInt32Ptr("s3-compatible-signature-version");
      return std::nullopt;
    }
    if (!region) return "AWS region should be specified.";
    a.Region = *region;
    if (!a.TierType) {
      const std::string tier = ec_->GetString("tier-type");
      a.TierType = pub::ConvertStringToAWSTierType(tier);
      if (!a.TierType) return record::GoSprintf("Invalid tier-type: %s.", {tier});
    }
    DumpRequest("Amazon", *v_);
    return std::nullopt;
  }

  std::optional<std::string> Azure() {
    pub::AzureCloudCredentials& z = *config_.Azure;
    if (!z.StorageAccountName) return "Azure storage name should be specified.";
    if (z.StorageAccessKey.has_value() == z.ClientId.has_value())
      return "Exactly one of Azure storage access key or client id should be specified.";
    if (!z.TierType) {
      z.TierType = pub::ConvertStringToAzureTierType(ec_->GetString("tier-type"));
      if (!z.TierType) return "Azure tier-type cannot be empty.";
    }
    DumpRequest("Azure", *v_);
    return std::nullopt;
  }

  std::optional<std::string> Google() {
    pub::GoogleCloudCredentials& g = *config_.Google;
    if (!g.ProjectId) return "Google account project Id should be specified.";
    if (!g.ClientEmailAddress) return "Google account client email should be specified.";
    auto [key, err] = ec_->GetFileData("goog-client-priv-key-file-loc");
    if (err) return err.Message();
    g.ClientPrivateKey = key;
    if (!g.TierType) {
      g.TierType = pub::ConvertStringToGoogleTierType(ec_->GetString("tier-type"));
      if (!g.TierType) return "Google tier-type cannot be nil";
    }
    DumpRequest("Google", *v_);
    return std::nullopt;
  }

  const ExecutionContext* ec_;
  pub::Vault* v_;
  pub::VaultConfig& config_;
};

// The credential edits of update by kind; a problem is reported and the
// update goes on. False (the error printed) when the update must stop.
class UpdateRequest {
 public:
  UpdateRequest(const ExecutionContext* ec, pub::Vault* v) : ec_(ec), v_(v) {}

  bool Credentials() {
    if (!v_->ExternalTargetType) return true;
    const Type type = *v_->ExternalTargetType;
    pub::VaultConfig& c = Made(&v_->Config);
    if (type == Type::kNAS) return Nas(c);
    if (type == Type::kQStarTape) {
      QStar(c);
      return true;
    }
    std::string err;
    auto kind = pub::GetVaultCloudCredentialType(type, &err);
    if (!err.empty()) return true;
    switch (kind) {
      case tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kGoogle: Google(c); break;
      case tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kAmazon: Amazon(c, type); break;
      default: Azure(c); break;
    }
    return true;
  }

 private:
  void Problem(const std::string& text) {
    output::Error(ec_, MakeCommandError(text, ErrorCode::kAppError).Message);
  }
  template <class T>
  void Copy(const char* param, std::optional<T>* field) {
    if (!Given(ec_, param)) return;
    if constexpr (std::is_same_v<T, std::string>) *field = ec_->GetStringPtr(param);
    else if constexpr (std::is_same_v<T, bool>) *field = ec_->GetBoolPtr(param);
    else *field = ec_->GetInt32Ptr(param);
  }

  void Google(pub::VaultConfig& c) {
    if (!c.Google) return Problem("Invalid Google vault type found.");
    if (Given(ec_, "goog-client-priv-key-file-loc")) {
      auto [key, err] = ec_->GetFileData("goog-client-priv-key-file-loc");
      if (err) return Problem(err.Message());
      c.Google->ClientPrivateKey = key;
    }
  }

  void Amazon(pub::VaultConfig& c, Type type) {
    if (!c.Amazon) return Problem("Invalid AWS vault type type found.");
    pub::AmazonCloudCredentials& a = *c.Amazon;
    Copy("aws-access-key-id", &a.AccessKeyId);
    Copy("aws-secret-access-key", &a.SecretAccessKey);
    Copy("aws-credential-endpoint", &a.CredentialEndpoint);
    Copy("aws-credential-blob", &a.CredentialBlob);
    if (type != Type::kS3Compatible) {
      Copy("aws-region", &a.Region);
      return;
    }
    if (Given(ec_, "aws-region")) return Problem("AWS region should not be specified for S3-compatible vault type.");
    Copy("s3-compatible-service-url", &a.ServiceUrl);
    Copy("s3-compatible-use-https", &a.UseHttps);
    Copy("s3-compatible-signature-version", &a.SignatureVersion);
  }

  void Azure(pub::VaultConfig& c) {
    if (!c.Azure) return Problem("Invalid AWS Azure vault type found.");
  }

  void QStar(pub::VaultConfig& c) {
    if (!c.Qstar) return Problem("Invalid QStar tape vault type found.");
  }

  // A share type, version or security type that names none stops the
  // update, as in create (the version and security type would otherwise be
  // cleared from the stored record).
  bool Nas(pub::VaultConfig& c) {
    if (!c.Nas) {
      output::Error(ec_, "NAS credentials missing");
      return false;
    }
    if (auto text = ec_->GetStringPtr("nas-share-type"); text && !c.Nas->ShareType) {
      output::Error(ec_, record::GoSprintf("Unknown share type %s", {*text}));
      return false;
    }
    if (auto text = ec_->GetStringPtr("nas-nfs-version-number"); text && !c.Nas->NfsVersionNumber) {
      output::Error(ec_, record::GoSprintf("Unknown NFS version number: %s", {*text}));
      return false;
    }
    if (auto text = ec_->GetStringPtr("nas-nfs-security-type"); text && !c.Nas->NfsSecurityType) {
      output::Error(ec_, record::GoSprintf("Unknown NFS security type: %s", {*text}));
      return false;
    }
    return true;
  }

  const ExecutionContext* ec_;
  pub::Vault* v_;
};

// The part of the configuration that the credentials of the kind fill.
void MakeKindPart(Type type, pub::VaultConfig* c) {
  switch (type) {
    case Type::kOracle: Made(&c->Oracle); break;
    case Type::kGoogle: Made(&c->Google); break;
    case Type::kAzure:
    case Type::kAzureGovCloud: Made(&c->Azure); break;
    case Type::kQStarTape: Made(&c->Qstar); break;
    case Type::kNAS: Made(&c->Nas); break;
    default: break;
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void CreateVault(ExecutionContext* ec) {
  pub::Vault v;
  v.Config.emplace();
  auto fail = [ec](const std::string& text) { output::Error(ec, MakeCommandError(text, ErrorCode::kAppError).Message); };

  if (auto old = ec->GetStringPtr("type"); old && !old->empty()) {
    auto type = pub::DisplayStringToVaultType(*old);
    if (!type) return fail("Unrecognzied vault type.");
    server::assemblers::SetOldVault(&v, *type);
    // The old type Oracle names no external target type.
    if (!v.ExternalTargetType) return fail("Either vault type or external target type must be specified.");
  } else {
    v.ExternalTargetType = pub::DisplayStringToExternalTargetType(ec->GetString("vault-type"));
    if (!v.ExternalTargetType) return fail("Either vault type or external target type must be specified.");
  }
  const std::string usage = ec->GetString("usage-type");
  v.UsageType = pub::DisplayStringToVaultUsageType(usage);
  if (!v.UsageType)
    return fail(record::GoSprintf("Invalid vault usage type: %s. Expected archival or cloud-spill.", {usage}));

  const Type type = *v.ExternalTargetType;
  MakeKindPart(type, &*v.Config);
  context::FillRecord(ec, &v);
  CreateRequest request(ec, &v);
  std::optional<std::string> err;
  if (IsCloud(type)) err = request.Cloud(type);
  else if (type == Type::kQStarTape) err = request.QStar();
  else if (type == Type::kNAS) err = request.Nas();
  if (err) return fail(*err);

  v.EncryptionLevel =
      ec->GetBool("encryption-enabled") ? pub::EncryptionPolicy::kEncryptionStrong : pub::EncryptionPolicy::kEncryptionNone;
  v.Compression =
      ec->GetBool("compression-enabled") ? pub::CompressionPolicy::kCompressionLow : pub::CompressionPolicy::kCompressionNone;
  v.DedupEnabled = ec->GetBoolPtr("dedup-enabled");
  v.IncrementalArchivesEnabled = ec->GetBoolPtr("incremental-enabled");
  v.IsForeverIncrementalArchiveEnabled = ec->GetBoolPtr("forever-incremental-enabled");
  if (type == Type::kAmazonC2S) {
    if (auto fileErr = request.C2SFiles()) return fail(*fileErr);
  }
  v.ViewBoxName = ec->GetStringPtr("view-box-name");
  v.KmsServerId = ec->GetInt64("kms-server-id");

  auto [resp, callErr] = ec->Ctx->QuelbyService->CreateVault(v);
  if (callErr) return output::Error(ec, callErr->Message);
  PrintVault(ec, resp);
}

void ListVaults(ExecutionContext* ec) {
  pub::VaultQueryParameters query;
  context::FillRecord(ec, &query);
  auto [list, err] = ec->Ctx->QuelbyService->ListVaults(query);
  if (err) return output::Error(ec, err->Message);
  record::Slice<pub::Vault> shown = record::Slice<pub::Vault>::Empty();
  for (const pub::Vault& v : list) shown.push_back(WithoutSecrets(v));
  output::Show(ec, kTemplateName, shown, KVaultDetailsTemplate);
}

void UpdateVault(ExecutionContext* ec) {
  auto found = getVaultById(ec, ec->GetInt64("id"));
  if (found.err || !found.value)
    return output::Error(ec, record::GoSprintf("Vault returned %v with err:%v",
                                            {"<nil>", found.err ? found.err->Message : "<nil>"}));
  pub::Vault v = std::move(*found.value);
  if (v.Type) server::assemblers::SetOldVault(&v, *v.Type);
  // The credentials fill the parts the stored configuration has.
  context::FillRecord(ec, &v);

  UpdateRequest request(ec, &v);
  if (!request.Credentials()) return;

  if (auto on = ec->GetBoolPtr("encryption-enabled"))
    v.EncryptionLevel = *on ? pub::EncryptionPolicy::kEncryptionStrong : pub::EncryptionPolicy::kEncryptionNone;
  if (auto on = ec->GetBoolPtr("compression-enabled"))
    v.Compression = *on ? pub::CompressionPolicy::kCompressionLow : pub::CompressionPolicy::kCompressionNone;
  if (auto on = ec->GetBoolPtr("incremental-enabled")) v.IncrementalArchivesEnabled = *on;
  if (auto on = ec->GetBoolPtr("forever-incremental-enabled")) v.IsForeverIncrementalArchiveEnabled = *on;
  if (auto wal = ec->GetStringPtr("wal-location-desired")) {
    const std::string where = Lower(util::utils::TrimSpace(*wal));
    if (where == "home-partition") {
      v.DesiredWalLocation = pub::DesiredWalLocation::kHomePartition;
    } else if (where == "disk") {
      v.DesiredWalLocation = pub::DesiredWalLocation::kDisk;
    } else if (where == "wendle") {
      v.DesiredWalLocation = pub::DesiredWalLocation::kWendleWAL;
    } else {
      return output::Error(ec,
                        "Invalid value given to set desired write ahead logs location. Acceptable values: "
                        "home-partition | wendle | disk");
    }
  }
  // Without the parameter the stored KMS server stays.
  if (Given(ec, "kms-server-id")) v.KmsServerId = ec->GetInt64("kms-server-id");

  auto [resp, err] = ec->Ctx->QuelbyService->UpdateVault(&v);
  if (err) return output::Error(ec, err->Message);
  PrintVault(ec, resp);
}

}  // namespace quelby::cli::commands
