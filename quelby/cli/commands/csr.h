// Handlers of the csr, clientcsr and node-csr entities, and the subject
// parameters they share.
#pragma once

#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/context/context.h"
#include "quelby/restApi/v2/models/models.rec.h"

namespace quelby::cli::commands {

void ListCsrs(context::ExecutionContext* ec);
void CreateCsr(context::ExecutionContext* ec);
void DeleteCsr(context::ExecutionContext* ec);
void ImportCsr(context::ExecutionContext* ec);
void CreateClientcsr(context::ExecutionContext* ec);
void ImportClientcsr(context::ExecutionContext* ec);
void NodeCreateCsrRequest(context::ExecutionContext* ec);
void NodeImportSignedCsr(context::ExecutionContext* ec);
void UpdateHostnameForNodeIds(context::ExecutionContext* ec);

// The request of csr create and clientcsr create from the parameters that
// fill it (the subject, kSubject, and csr create's common-name and
// service-name).
restApi::v2::models::CreateCsrRequest CsrRequestFromParams(context::ExecutionContext* ec);
// The whole content of the regular file a parameter names; false (after
// reporting `missing`, or the read error) when there is none.
bool ReadCertificateFile(context::ExecutionContext* ec, const std::string& param, const std::string& missing,
                         std::string* content);

namespace csr_params {
using T = context::ParamType;
inline constexpr char kOrganizationHelp[] =
    "The organization attribute, which is part of the distinguished name definition. It is used to specify the name "
    "of the company.";
inline constexpr char kOrganizationUnitHelp[] =
    "Specifies the organization unit attribute, which is part of the distinguished name definition. It is used to "
    "identify the specific department or business unit in the company that is owning the Cluster.";
inline constexpr char kCountryHelp[] =
    "The country attribute, which is part of the distinguished name definition. It is used to identify the country "
    "where the state is located. It is specified as two letter code defined by the ISO standard.";
inline constexpr char kStateHelp[] =
    "The state attribute, which is part of the distinguished name definition. It is used to identify the state where "
    "the city is located.";
inline constexpr char kCityHelp[] =
    "The locality attribute, which is part of the distinguished name definition. It is used to identify the city "
    "where the company is located or the Cluster is installed.";
inline constexpr char kEmailHelp[] =
    "An alternative subject name component to be included in the certificate. Format is a standard e-mail address, "
    "for example admin@example.com.";

// The subject of csr create and clientcsr create, in that order; each fills
// its field of the CreateCsrRequest.
inline constexpr ParamRow kSubject[] = {
    Fills("CommonCsrRequestParams.Organization", {"organization", T::KString, kRequired, "", kOrganizationHelp}),
    Fills("CommonCsrRequestParams.OrganizationUnit",
          {"organization-unit", T::KString, kRequired, "", kOrganizationUnitHelp}),
    Fills("CommonCsrRequestParams.CountryCode", {"country", T::KString, kRequired, "", kCountryHelp}),
    Fills("CommonCsrRequestParams.State", {"state", T::KString, kRequired, "", kStateHelp}),
    Fills("CommonCsrRequestParams.City", {"city", T::KString, kRequired, "", kCityHelp}),
    Fills("CommonCsrRequestParams.KeyType",
          {"key-type", T::KString, 0, "", "The algorithm to be used to generate the key pair.RSA is the default value."}),
    Fills("CommonCsrRequestParams.KeySizeBits",
          {"key-size", T::KInt64, 0, "",
           "The size of the keys in bits. The default is 2048 bits for the RSA keys and 256 bits for ECDSA."}),
    Fills("CommonCsrRequestParams.DNSNames",
          {"dns-names", T::KStringSlice, kNonNilList, "",
           "An alternative subject name component to be included in the certificate. It is used to identify the ways "
           "the Cluster will be accessed. It is given as a comma separated list of FQDNs. The default value is the "
           "Cluster's VIP hostname."}),
    Fills("CommonCsrRequestParams.HostIps",
          {"host-ips", T::KStringSlice, kNonNilList, "",
           "An alternative subject name component to be included in the certificate. It is used to identify the ways "
           "the Cluster will be accessed. It is given as a comma separated list of IP addresses. The default value is "
           "the Cluster's VIP addresses."}),
    Fills("CommonCsrRequestParams.EmailAddress", {"email-address", T::KString, 0, "", kEmailHelp}),
};
}  // namespace csr_params

}  // namespace quelby::cli::commands
