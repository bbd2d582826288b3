// The vault (external target) operation table.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/vault_executors.h"
#include "quelby/server/data/public/vault_enums.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;
namespace pub = server::data::public_;

constexpr char kEncryptionHelp[] = "Flag to enable or disable the encryption.";
constexpr char kCompressionHelp[] = "Flag to enable or disable the compression.";
constexpr char kS3UseHttpsHelp[] = "Use https for S3 compatible cloud. Default is true.";
constexpr char kS3SignatureHelp[] = "Signature version fo S3 compatible cloud. Default is 4.";
constexpr char kQstarPortHelp[] = "QStar WEB services API port.";
constexpr char kQstarHttpsHelp[] = "Use https for QStar service. Default is false.";
constexpr char kQstarShareTypeHelp[] = "Mounted QStar Integral Volume share type, e.g. CIFS, NFS. Default is CIFS.";
constexpr char kNasShareTypeHelp[] = "Mounted volume share type, e.g. CIFS, NFS. Default is NFS.";

// The rows create and update share (none required, none with a default but
// kms-server-id's). The credentials fill only the part of the configuration
// that the target's kind has (kIntoExisting).
constexpr ParamRow kSharedParams[] = {
    Fills("Description", {"desc", T::KString, 0, "", "Description of the Vault."}),
    Fills("Config.Google.ClientEmailAddress",
          {"goog-client-email", T::KString, kIntoExisting, "", "Client email of Google service account."}),
    {"goog-client-priv-key-file-loc", T::KFilePath, 0, "",
     "Absolute file path for client private key of Google service account."},
    {"aws-access-key-id", T::KString, 0, "", "AWS access key id for AWS service account."},
    {"aws-secret-access-key", T::KString, kSecure, "", "AWS secret access key for AWS service account."},
    {"aws-credential-endpoint", T::KString, 0, "", "AWS credential REST endpoint that generates the security token."},
    {"aws-credential-blob", T::KFileContent, 0, "", "AWS credential blob to authenticate with credential endpoint."},
    {"aws-region", T::KString, 0, "", "AWS region (e.g. us-east-1, us-west-1 etc.) for AWS service account."},
    {"s3-compatible-service-url", T::KString, 0, "", "Service URL for S3 compatible cloud."},
    Fills("Config.Azure.StorageAccountName",
          {"azure-storage-account-name", T::KString, kIntoExisting, "",
           "Storage account name for Azure service account."}),
    Fills("Config.Azure.StorageAccessKey",
          {"azure-storage-access-key", T::KString, kSecure | kIntoExisting, "",
           "Storage access key for Azure service account."}),
    Fills("Config.Azure.ClientId", {"azure-client-id", T::KString, kIntoExisting, "", "Azure Client Id."}),
    Fills("Config.Qstar.Host", {"qstar-host", T::KString, kIntoExisting, "", "IP or DNS name of QStar service host."}),
    Fills("Config.Qstar.Username", {"qstar-username", T::KString, kIntoExisting, "", "QStar service username."}),
    Fills("Config.Qstar.Password",
          {"qstar-password", T::KString, kSecure | kIntoExisting, "", "QStar service password."}),
    Fills("Config.Qstar.IntegralVolumeNames",
          {"qstar-integral-volumes", T::KStringSlice, kIntoExisting, "",
           "Comma separated names of QStar Integral Volumes."}),
    Fills("Config.Nas.Host", {"nas-host", T::KString, kIntoExisting, "", "IP or host name of the NAS service host."}),
    Fills("Config.Nas.MountPath",
          {"nas-mount-path", T::KString, kIntoExisting, "", "Mount path on the NAS service host."}),
    Fills("Config.Nas.Username", {"nas-username", T::KString, kIntoExisting, "", "NAS service username."}),
    Fills("Config.Nas.Password", {"nas-password", T::KString, kSecure | kIntoExisting, "", "NAS service password."}),
    FillsEnum("Config.Nas.NfsVersionNumber", ByName<pub::DisplayStringToNfsVersionNumber>,
              {"nas-nfs-version-number", T::KString, kIntoExisting, "", "NAS NFS version number."}),
    FillsEnum("Config.Nas.NfsSecurityType", ByName<pub::DisplayStringToNfsSecurityType>,
              {"nas-nfs-security-type", T::KString, kIntoExisting, "", "NAS NFS security type."}),
    Fills("Config.Nas.KerberosRealmName",
          {"nas-kerberos-realm-name", T::KString, kIntoExisting, "", "NAS Kerberos realm name."}),
    {"incremental-enabled", T::KBool, 0, "", "Support incremental archive for archival vaults."},
    {"view-box-name", T::KString, 0, "", "Name of the Storage Domain."},
    {"forever-incremental-enabled", T::KBool, 0, "", "Support forever incremental archive for archival vaults."},
    {"kms-server-id", T::KInt64, 0, "0", "The Id of a KMS server."},
};

constexpr ParamRow kCreateOwnParams[] = {
    Fills("Name", {"name", T::KString, kRequired, "", "Name of the Vault."}),
    {"type", T::KString, kHidden, "",
     "Type of the Vault. For Archival usage, valid types are Azure, Glacier, Nearline, Google-standard, Google-DRA, "
     "S3, S3-compatible, S3-standard-IA, AWS-Gov-Cloud, NAS, and QStar-Tape. For Cloud-spill usage, valid types are "
     "Google-standard, S3, or Azure."},
    {"vault-type", T::KString, 0, "",
     "Type of the Vault. For Archival usage, valid types are Azure, Azure-Gov-Cloud, Amazon, AWS-Gov-Cloud, "
     "Amazon-C2S, Google, Oracle, S3-compatible, NAS, and QStar-Tape. For Cloud-spill usage, valid types are NAS, "
     "S3-compatible, for AWS, vaults are Amazon, AWS-Gov-Cloud and supported tier is Amazon-S3-standard, for Azure, "
     "vaults are Azure, Azure-Gov-Cloud and supported tier is Azure-hot, for GCP, vault is Google and supported tiers "
     "are Google-regional and Google-multi-regional, for Oracle vault is Oracle and supported tier is "
     "Oracle-standard."},
    {"tier-type", T::KString, 0, "",
     "Tier of the vault. For AWS, supported tier-types are Amazon-S3-standard, Amazon-S3-standard-IA, "
     "Amazon-S3-One-Zone-IA, Amazon-S3-Intelligent, Amazon-S3-Glacier, Amazon-S3-Glacier-Deep-Archive, "
     "Amazon-glacier and Amazon-S3-Glacier-IR. For Azure, supported tier types are Azure-archive, Azure-cool and "
     "Azure-hot. For GCP, supported tier types are Google-nearline, Google-coldline, Google-regional and "
     "Google-multi-regional. For Oracle, supported tier types are Oracle-standard and Oracle-archive."},
    {"bucket-name", T::KString, 0, "", "Name of the bucket or container inside the target Vault."},
    Fills("Config.Google.ProjectId",
          {"goog-project-id", T::KString, kIntoExisting, "", "Project ID of Google service account."}),
    {"aws-c2s-agency", T::KString, 0, "", "AWS C2S agency for AWS C2S service account."},
    {"aws-c2s-mission", T::KString, 0, "", "AWS C2S mission for AWS C2S service account."},
    {"aws-c2s-role", T::KString, 0, "", "AWS C2S role for AWS C2S service account."},
    {"aws-c2s-base-url", T::KString, 0, "", "AWS C2S base-url for AWS C2S service account."},
    {"aws-c2s-secret-key", T::KString, kSecure, "", "AWS C2S secret key for AWS C2S service account."},
    {"aws-c2s-ca-cert-key-file-loc", T::KFilePath, 0, "",
     "Absolute file path for CA Cert key of AWS C2S service account."},
    {"aws-c2s-client-cert-key-file-loc", T::KFilePath, 0, "",
     "Absolute file path for client certificate key of AWS C2S service account."},
    {"aws-c2s-client-priv-key-file-loc", T::KFilePath, 0, "",
     "Absolute file path for client private key of AWS C2S service account."},
    Fills("Config.Oracle.AccessKeyId",
          {"oracle-access-key-id", T::KString, kIntoExisting, "", "Access key id for Oracle service account."}),
    Fills("Config.Oracle.SecretAccessKey",
          {"oracle-secret-access-key", T::KString, kSecure | kIntoExisting, "",
           "Secret access key for Oracle service account."}),
    Fills("Config.Oracle.Region",
          {"oracle-region", T::KString, kIntoExisting, "", "Region (e.g. us-east-1) for Oracle service account."}),
    {"oracle-tenant", T::KString, 0, "", "Tenant for Oracle service account."},
    {"s3-compatible-use-https", T::KBool, 0, "true", kS3UseHttpsHelp},
    {"s3-compatible-signature-version", T::KInt32, 0, "2", kS3SignatureHelp},
    Fills("Config.Qstar.Port", {"qstar-port", T::KInt32, kIntoExisting, "18083", kQstarPortHelp}),
    Fills("Config.Qstar.UseHttps", {"qstar-use-https", T::KBool, kIntoExisting, "true", kQstarHttpsHelp}),
    Fills("Config.Qstar.ShareType", {"qstar-share-type", T::KString, kIntoExisting, "CIFS", kQstarShareTypeHelp}),
    FillsEnum("Config.Nas.ShareType", ByName<pub::DisplayStringToShareType>,
              {"nas-share-type", T::KString, kIntoExisting, "NFS", kNasShareTypeHelp}),
    {"encryption-enabled", T::KBool, kRequired, "", kEncryptionHelp},
    {"compression-enabled", T::KBool, kRequired, "", kCompressionHelp},
    {"usage-type", T::KString, kRequired, "", "Usage purpose of the Vault. It can be either archival or cloud-spill."},
    {"dedup-enabled", T::KBool, 0, "",
     "Flag to turn on/off post-processing deduplication. Deduplication is on by default. Inline deduplication cannot "
     "be turned on, if post-processing deduplication is off."},
};
constexpr auto kCreateParams = JoinRows(kCreateOwnParams, kSharedParams);

constexpr ParamRow kListParams[] = {
    Fills("Id", {"id", T::KInt64, 0, "", "ID of the Vault."}),
    Fills("Name", {"name", T::KString, 0, "", "Name of the Vault."}),
    Fills("IncludeMarkedForRemoval", {"include-marked-for-removal", T::KBool, kHidden, "false",
                                     "Include the Vaults which have been marked for removal."}),
};
constexpr RuleRow kListRules[] = {{R::KAtMostOne, "id,name", ""}};

constexpr ParamRow kUpdateOwnParams[] = {
    {"id", T::KInt64, kRequired, "", "ID of the Vault."},
    Fills("Name", {"new-name", T::KString, 0, "", "Name of the Vault."}),
    {"s3-compatible-use-https", T::KBool, 0, "", kS3UseHttpsHelp},
    {"s3-compatible-signature-version", T::KInt32, 0, "", kS3SignatureHelp},
    Fills("Config.Qstar.Port", {"qstar-port", T::KInt32, kIntoExisting, "", kQstarPortHelp}),
    Fills("Config.Qstar.UseHttps", {"qstar-use-https", T::KBool, kIntoExisting, "", kQstarHttpsHelp}),
    Fills("Config.Qstar.ShareType", {"qstar-share-type", T::KString, kIntoExisting, "", kQstarShareTypeHelp}),
    FillsEnum("Config.Nas.ShareType", ByName<pub::DisplayStringToShareType>,
              {"nas-share-type", T::KString, kIntoExisting, "", kNasShareTypeHelp}),
    {"encryption-enabled", T::KBool, 0, "", kEncryptionHelp},
    {"compression-enabled", T::KBool, 0, "", kCompressionHelp},
    Fills("FullArchiveIntervalDays",
          {"full-archive-interval-days", T::KInt64, 0, "", "Interval in number of days between two Full archives."}),
    {"wal-location-desired", T::KString, kHidden, "",
     "Moves the write ahead logs to a desired location. Acceptable values are home-partition, disk, and wendle."},
};
constexpr auto kUpdateParams = JoinRows(kUpdateOwnParams, kSharedParams);
constexpr RuleRow kUpdateRules[] = {
    {R::KAtLeastOne,
     "new-name,desc,encryption-enabled,compression-enabled,incremental-enabled,goog-client-email,"
     "goog-client-priv-key-file-loc,aws-access-key-id,aws-secret-access-key,aws-credential-endpoint,"
     "aws-credential-blob,aws-region,s3-compatible-service-url,s3-compatible-use-https,"
     "s3-compatible-signature-version,azure-storage-account-name,azure-storage-access-key,azure-client-id,"
     "qstar-host,qstar-port,qstar-use-https,qstar-username,qstar-password,qstar-share-type,qstar-integral-volumes,"
     "full-archive-interval-days,wal-location-desired,nas-nfs-version-number,nas-nfs-security-type,"
     "nas-kerberos-realm-name",
     ""},
    // One secret per update.
    {R::KAtMostOne, "goog-client-priv-key-file-loc,aws-secret-access-key,azure-storage-access-key,qstar-password", ""},
};

constexpr OpRow kOps[] = {
    {"", "create", "add", false, "To add a new Vault.", CreateVault, kCreateParams, {}},
    {"", "list", "ls", false, "To list the existing Vaults.", ListVaults, kListParams, kListRules},
    {"", "update", "edit", false, "To update an existing Vault.", UpdateVault, kUpdateParams, kUpdateRules},
};

constexpr EntityTable kVaultTable{"vault", "vt", "To run any Vault related operations.", false, kOps};

}  // namespace

context::Entity RegisterVaultCommands() { return BuildEntity(kVaultTable); }

}  // namespace quelby::cli::commands
