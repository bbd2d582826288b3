// The node-csr entity: a node's own CSR and certificates, through the node
// agent, and node host names.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/csr.h"

namespace quelby::cli::commands {

namespace {

using namespace csr_params;

constexpr ParamRow kCreateParams[] = {
    {"organization", T::KString, kRequired, "", kOrganizationHelp},
    {"organization-unit", T::KString, kRequired, "",
     "Specifies the organization unit attribute, which is part of the distinguished name definition. It is used to "
     "identify the specific department or business unit in the company that is owning the Node."},
    {"country", T::KString, kRequired, "", kCountryHelp},
    {"state", T::KString, kRequired, "", kStateHelp},
    {"city", T::KString, kRequired, "", kCityHelp},
    {"host-ip", T::KString, 0, "",
     "An alternative subject name component to be included in the certificate. The value passed should be the valid "
     "ip address of the node."},
    {"dns-names", T::KStringSlice, 0, "",
     "An alternative subject name component to be included in the certificate. It is given as a comma separated list "
     "of FQDNs. If not passed, it shall not be set in the certificate request."},
    {"common-name", T::KString, 0, "",
     "The common name attribute, which is part of the distinguished name definition. Common name is used to specify a "
     "context for the certificate, for example, the name of the Node (attributed by node ip) to which the certificate "
     "is to beassigned."},
    {"email-address", T::KString, 0, "", kEmailHelp},
};

constexpr ParamRow kImportParams[] = {
    {"signedcert-path", T::KString, kRequired, "",
     "The path of the file of the signed certificate to be imported for the particular node."},
    {"cacert-path", T::KString, kRequired, "",
     "The path of the file of the ca certificate which was used to sign the csr for the node."},
};

constexpr ParamRow kHostnamesParams[] = {
    {"node-ids", T::KInt64Slice, kRequired, "",
     "Comma separated list of Node IDs.Run $cluster status using quelby_cli to get all the node ids."},
    {"host-names", T::KStringSlice, kRequired, "",
     "Comma separated list of hostnames.Run allsssh.sh hostname to get all the hostnames, or set the "
     "desriedhostnames, The order should correspond to the same which was providednode-ids."},
};

constexpr OpRow kOps[] = {
    {"", "create", "add", false, "To create a csr for the node.", NodeCreateCsrRequest, kCreateParams, {}},
    {"", "import", "", false,
     "To import and install signed csr and ca cert used to sign the certificate signing request.",
     NodeImportSignedCsr, kImportParams, {}},
    {"", "update-hostnames", "", false, "Update hostnames in the clusterwhen node-ids and hostnames are provided.",
     UpdateHostnameForNodeIds, kHostnamesParams, {}},
};

constexpr EntityTable kNodeCsr = {"node-csr", "", "To run any node csr related operations.", false, kOps};

}  // namespace

context::Entity RegisterNodeCsrCommands() { return BuildEntity(kNodeCsr); }

}  // namespace quelby::cli::commands
