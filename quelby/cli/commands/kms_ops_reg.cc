// The kms entity: KMIP, AWS and Azure key-management servers.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/kms.h"
#include "quelby/server/data/public/protection_source_enums.rec.h"
#include "quelby/server/data/public/user_enums.rec.h"

namespace quelby::cli::commands {

namespace {

namespace pub = ::quelby::server::data::public_;

using T = context::ParamType;
using R = context::RuleType;

constexpr char kKeyNameHelp[] = "Name of the KMS Key.";
constexpr char kIpHelp[] = "IP address or FQDN of the KMS server.";
constexpr char kPortHelp[] = "KMS Port. Default KMIP port is 5696.";
constexpr char kClientCertHelp[] = "File path to client-certificate.";
constexpr char kClientKeyHelp[] = "File path to client-key.";
constexpr char kCaHelp[] = "File path to ca-certificate.";
constexpr char kViewBoxHelp[] = "Comma separated list of Storage Domain IDs.";
constexpr char kVaultHelp[] = "Comma separated list of vault ids.";
constexpr char kAddressHelp[] = "Additional IP addresses or FQDNs of the KMS server.";
constexpr char kAccessKeyHelp[] = "The AWS acount access key Id.";
constexpr char kSecretKeyHelp[] = "The AWS account secret Access key.";
constexpr char kIamRoleHelp[] = "Specify the IamRole ARN for CE. It can either kUseIAMUser or kUseIAMRole.";
constexpr char kVerifySslHelp[] = "Specify whether to verify SSL certificate when try to access aws kms server.";
constexpr char kIdHelp[] = "The Id of a KMS server.";

constexpr ParamRow kCreateKmipParams[] = {
    Fills("KmsConfiguration.KeyName", {"key-name", T::KString, kRequired, "", kKeyNameHelp}),
    Fills("KmsConfiguration.CryptsoftKms.ServerIp", {"ip", T::KString, kRequired, "", kIpHelp}),
    Fills("KmsConfiguration.CryptsoftKms.ServerPort", {"port", T::KInt32, kRequired, "", kPortHelp}),
    {"client-certificate", T::KString, kRequired, "", kClientCertHelp},
    {"client-key", T::KString, kRequired, "", kClientKeyHelp},
    {"ca-certificate-path", T::KString, kRequired, "", kCaHelp},
    Fills("KmsConfiguration.CryptsoftKms.KmipProtocolVersion",
          {"kmip-protocol-version", T::KString, kRequired, "", "kmip-protocol-version"}),
    Fills("KmsConfiguration.ViewBoxIdList", {"view-box-ids", T::KInt64Slice, 0, "", kViewBoxHelp}),
    Fills("KmsConfiguration.VaultIdList", {"vault-ids", T::KInt64Slice, 0, "", kVaultHelp}),
    Fills("KmsConfiguration.CryptsoftKms.AdditionalServerAddress",
          {"additional-address", T::KStringSlice, 0, "", kAddressHelp}),
};

constexpr ParamRow kCreateAwsParams[] = {
    Fills("KmsConfiguration.KeyName", {"key-name", T::KString, kRequired, "", kKeyNameHelp}),
    FillsEnum("KmsConfiguration.AwsKms.AuthMethod", ByName<pub::DisplayStringToAuthmenthodType>,
              {"auth-method", T::KString, kRequired, "", "The AWS Auth method."}),
    Fills("KmsConfiguration.AwsKms.CmkArn", {"arn", T::KString, 0, "", "The amazon resource number of the CMK."}),
    Fills("KmsConfiguration.AwsKms.CmkKeyId", {"key-id", T::KString, 0, "", "The amazon CMK key ID."}),
    {"key-alias", T::KString, 0, "", "Key alias of the CMK."},
    Fills("KmsConfiguration.AwsKms.AccessKeyId", {"access-key-id", T::KString, 0, "", kAccessKeyHelp}),
    Fills("KmsConfiguration.AwsKms.SecretAccessKey", {"secret-access-key", T::KString, kSecure, "", kSecretKeyHelp}),
    Fills("KmsConfiguration.AwsKms.Region", {"region", T::KString, 0, "", "region"}),
    Fills("KmsConfiguration.AwsKms.VerifySSL", {"verify-ssl", T::KBool, 0, "true", kVerifySslHelp}),
    {"ca-certificate-path", T::KString, 0, "", kCaHelp},
    Fills("KmsConfiguration.AwsKms.IamRoleArn", {"iam-role-arn", T::KString, 0, "", kIamRoleHelp}),
    Fills("KmsConfiguration.ViewBoxIdList", {"view-box-ids", T::KInt64Slice, 0, "", kViewBoxHelp}),
    Fills("KmsConfiguration.VaultIdList", {"vault-ids", T::KInt64Slice, 0, "", kVaultHelp}),
};
constexpr RuleRow kCreateAwsRules[] = {{R::KAtLeastOne, "arn,iam-role-arn", ""}};

// Two records: the request and the key vault the owner's kind takes.
constexpr ParamRow kCreateAzureParams[] = {
    Fills("KmsCreateRequestParameters:KmsConfiguration.KeyName", {"key-name", T::KString, kRequired, "", kKeyNameHelp}),
    {"vault-owner", T::KString, kRequired, "", "Specifies if its a tarvex managed or customer managed key vault."},
    Fills("KeyVaultParams:AzureCredentials.ClientId", {"azure-client-id", T::KString, 0, "", "Azure Client Id."}),
    Fills("KeyVaultParams:AzureCredentials.TenantId", {"azure-tenant-id", T::KString, 0, "", "Azure Tenant Id."}),
    Fills("KeyVaultParams:AzureCredentials.ClientSecretKey",
          {"azure-client-secret-key", T::KString, kSecure, "", "Specify Azure client secret key."}),
    FillsEnum("KeyVaultParams:AzureCredentials.MicrosoftAuthMethod", ByName<pub::DisplayStringToMSAuthmenthodType>,
              {"azure-kms-auth-method", T::KString, kRequired, "", "The AWS Auth method."}),
    Fills("KeyVaultParams:KeyvaultUrl", {"keyvault-url", T::KString, 0, "", "Specify the URL of the Azure key vault."}),
    Fills("KeyVaultParams:KeyName",
          {"keyvault-key-name", T::KString, 0, "", "Specify the Key name used to encrypt decrypt DEK."}),
    Fills("KeyVaultParams:CustomerSecretName",
          {"customer-secret-name", T::KString, 0, "",
           "Specifies the name of client secret stored in tarvex keyvault."}),
    Fills("KmsCreateRequestParameters:KmsConfiguration.ViewBoxIdList",
          {"view-box-ids", T::KInt64Slice, 0, "", kViewBoxHelp}),
    Fills("KmsCreateRequestParameters:KmsConfiguration.VaultIdList", {"vault-ids", T::KInt64Slice, 0, "", kVaultHelp}),
};

constexpr ParamRow kListParams[] = {Fills("Id", {"id", T::KInt64, 0, "", kIdHelp})};

constexpr ParamRow kUpdateKmipParams[] = {
    Fills("Id", {"id", T::KInt64, kRequired, "", kIdHelp}),
    Fills("CryptsoftKms.ServerIp", {"ip", T::KString, 0, "", kIpHelp}),
    {"confirm", T::KBool, kRequired, "",
     "Confirming to update KMS server. Please make sure the new updated information is for thte same KMS server "
     "configured before."},
    Fills("CryptsoftKms.ServerPort", {"port", T::KInt32, 0, "", kPortHelp}),
    Fills("KeyName", {"key-name", T::KString, 0, "", kKeyNameHelp}),
    {"client-certificate", T::KString, 0, "", kClientCertHelp},
    {"client-key", T::KString, 0, "", kClientKeyHelp},
    {"ca-certificate-path", T::KString, 0, "", kCaHelp},
    Fills("CryptsoftKms.KmipProtocolVersion", {"kmip-protocol-version", T::KString, 0, "", "kmip-protocol-version"}),
    Fills("ViewBoxIdList", {"view-box-ids", T::KInt64Slice, 0, "", kViewBoxHelp}),
    Fills("VaultIdList", {"vault-ids", T::KInt64Slice, 0, "", kVaultHelp}),
    Fills("CryptsoftKms.AdditionalServerAddress", {"additional-address", T::KStringSlice, 0, "", kAddressHelp}),
};
constexpr RuleRow kUpdateKmipRules[] = {
    {R::KMutualInclusion, "client-key,client-certificate,ca-certificate-path,confirm", ""},
    {R::KAtLeastOne, "ip,port,client-certificate,client-key,view-box-ids,vault-ids", ""},
};

constexpr ParamRow kUpdateAwsParams[] = {
    Fills("Id", {"id", T::KInt64, kRequired, "", kIdHelp}),
    Fills("KeyName", {"key-name", T::KString, kRequired, "", kKeyNameHelp}),
    Fills("AwsKms.AccessKeyId", {"access-key-id", T::KString, 0, "", kAccessKeyHelp}),
    Fills("AwsKms.SecretAccessKey", {"secret-access-key", T::KString, kSecure, "", kSecretKeyHelp}),
    Fills("AwsKms.IamRoleArn", {"iam-role-arn", T::KString, 0, "", kIamRoleHelp}),
    Fills("AwsKms.VerifySSL", {"verify-ssl", T::KBool, 0, "", kVerifySslHelp}),
    {"ca-certificate-path", T::KString, 0, "", kCaHelp},
    Fills("ViewBoxIdList", {"view-box-ids", T::KInt64Slice, 0, "", kViewBoxHelp}),
    Fills("VaultIdList", {"vault-ids", T::KInt64Slice, 0, "", kVaultHelp}),
};

constexpr ParamRow kDeleteParams[] = {Fills("Id", {"id", T::KInt64, kRequired, "", kIdHelp})};

constexpr OpRow kOps[] = {
    {"", "create-kmip", "", false, "Create a new kmip KMS.", CreateCryptsoftKmsConfig, kCreateKmipParams, {}},
    {"", "create-aws", "", false, "Create a new aws KMS.", CreateAwsKmsConfig, kCreateAwsParams, kCreateAwsRules},
    {"", "create-azure", "", false, "Create a new Azure KMS.", CreateAzureKmsConfig, kCreateAzureParams, {}},
    {"", "list", "", false, "To list KMS.", GetKmsConfig, kListParams, {}},
    {"", "update-kmip", "", false, "Update an existing kmip KMS.", UpdateCryptsoftKmsConfig, kUpdateKmipParams,
     kUpdateKmipRules},
    {"", "update-aws", "", false, "Update an existing aws KMS.", UpdateAwsKmsConfig, kUpdateAwsParams, {}},
    {"", "delete", "rm", false, "To delete a KMS by Id.", DeleteKmsConfig, kDeleteParams, {}},
};

constexpr EntityTable kKms = {"kms", "", "To run any KMS related operations.", false, kOps};

}  // namespace

context::Entity RegisterKMSConfigCommands() { return BuildEntity(kKms); }

}  // namespace quelby::cli::commands
