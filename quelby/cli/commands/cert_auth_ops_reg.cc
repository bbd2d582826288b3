// The cert-auth entity: new key material from the cluster's certificate
// manager, written below a local output directory.
#include "quelby/cli/commands/cert_auth.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

// Declares the cert-auth entity, whose handlers obtain key material and write it to local files.
// Rows wrapped in Fills set the named field of the request record through FillRecord. The plain
// rows are read by name in the handlers because their values need work first: san-list is split at
// commas, output-dir is extended by a sub-directory, and csr-file-name stands for the contents of
// a file. The tables are passed to BuildEntity by the registration function at the end.
constexpr char kSanHelp[] =
    "Specifies an alternative subject name component to be included in the certificate. It is used to identify  the "
    "ways the Cluster will be accessed. It is given as a comma separated list of FQDNs. The default value is the "
    "Cluster's VIP hostname.";
constexpr char kTenantHelp[] = "To specify id of the tenant owning a resource.";
// The files do not land directly in this directory, since OperationDir appends one named after the
// operation. For new-csr, "out/" is joined to "out//new-csr" and cleaned to "out/new-csr", which
// then holds csr.pem and privateKey.pem.
constexpr char kOutputDirHelp[] = "Output directory used to write cli output";

// The twelve parameters of new-cert, new-binary-cert and new-csr.
constexpr ParamRow getCommonCertParamConfig[] = {
    Fills("Organization",
          {"organization", T::KString, kRequired, "",
           "The organization attribute, which is part of the distinguished name definition. It is used to specify the "
           "name of the company."}),
    Fills("OrganizationUnit",
          {"organization-unit", T::KString, kRequired, "",
           "Specifies the organization unit attribute, which is part of the distinguished name definition. It is used "
           "to identify the specific department or business unit in the company that is owning the Node."}),
    Fills("CountryCode",
          {"country-code", T::KString, kRequired, "",
           "The country attribute, which is part of the distinguished name definition. It is used to identify the "
           "country where the state is located. It is specified as two letter code defined by the ISO standard."}),
    Fills("State",
          {"state", T::KString, kRequired, "",
           "The state attribute, which is part of the distinguished name definition. It is used to identify the state "
           "where the city is located."}),
    Fills("City",
          {"city", T::KString, kRequired, "",
           "The locality attribute, which is part of the distinguished name definition. It is used to identify the "
           "city where the company is located or the Cluster is installed."}),
    Fills("KeyType",
          {"key-type", T::KString, 0, "",
           "The algorithm to be used to generate the key pair.RSA is the default value."}),
    Fills("CommonName",
          {"common-name", T::KString, kRequired, "",
           "The common name attribute, which is part of the distinguished name definition. Common name is used to "
           "specify a context for the certificate, for example, the name of the Cluster to which the certificate is to "
           "be assigned. Default value is the name of the Cluster."}),
    {"san-list", T::KString, 0, "", kSanHelp},
    Fills("EmailAddress",
          {"email-address", T::KString, 0, "",
           "An alternative subject name component to be included in the certificate. Format is a standard e-mail "
           "address, for example admin@example.com."}),
    Fills("Duration", {"duration", T::KString, 0, "", "Specifies duration of the certificate expiry in(hours)."}),
    Fills("TenantID", {"tenant-id", T::KString, 0, "", kTenantHelp}),
    {"output-dir", T::KString, kRequired, "", kOutputDirHelp},
};

// Signing takes no subject fields: the handler sends the text of the given file as CsrPem, and
// FillRecord adds the tenant. The output directory is made and checked before the service is
// called, so an unusable one ends the command before anything is signed.
constexpr ParamRow kSignParams[] = {
    {"csr-file-name", T::KString, kRequired, "", "File name of the certificate to be signed"},
    Fills("TenantID", {"tenant-id", T::KString, 0, "", kTenantHelp}),
    {"san-list", T::KString, 0, "", kSanHelp},
    {"output-dir", T::KString, kRequired, "", kOutputDirHelp},
};

// The first three operations share one parameter table because their handlers all build the same
// CertificateRequestParams in getCommonCertParams; a field added there for one is offered by all
// three. Their sub-directories differ, so new-cert and new-binary-cert can use the same output-dir
// without replacing each other's certificate.crt.
constexpr OpRow kOps[] = {
    {"", "new-cert", "", false, "Get new certificate from certificate manager", GenerateNewCert,
     getCommonCertParamConfig, {}},
    {"", "new-binary-cert", "", false, "Get new certificate from certificate manager", GenerateBinaryNewCert,
     getCommonCertParamConfig, {}},
    {"", "new-csr", "", false, "Generates a certificate signing request.", GenerateNewCsr, getCommonCertParamConfig,
     {}},
    {"", "sign", "", false, "Signs a certificate signing request, given the file path", SignCert, kSignParams, {}},
};

constexpr EntityTable kCertAuth = {"cert-auth", "", "help msg for cert auth", false, kOps};

}  // namespace

context::Entity RegisterCertAuthCommands() { return BuildEntity(kCertAuth); }

}  // namespace quelby::cli::commands
