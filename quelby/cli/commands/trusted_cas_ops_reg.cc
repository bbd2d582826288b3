// The trusted-cas entity: certificate authorities the cluster trusts.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/trusted_cas.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr char kIdHelp[] = "Specifies the Id of trusted CA to be operated on.";

constexpr ParamRow kListParams[] = {
    {"ids", T::KStringSlice, 0, "", "Comma seperated list of trusted CA Ids to fetch."},
    {"names", T::KStringSlice, 0, "", "Comma seperated list of trusted CA Names to fetch."},
};
constexpr ParamRow kRegisterParams[] = {
    Fills("TrustedCaRequest:Name",
          {"name", T::KString, kRequired, "", "Specifies name of the certificate being registered."}),
    Fills("TrustedCaRequest:Description",
          {"desc", T::KString, 0, "", "Specifies Description of certificate being registered."}),
    {"file-path", T::KString, kRequired, "", "Specifies filepath to PEM file with certificate to be registered."},
    Fills("RegisterTrustedCas:OnlyValidate",
          {"only-validate", T::KBool, 0, "", "If true, the certificates are only validated not registered."}),
};
constexpr ParamRow kIdParams[] = {{"id", T::KString, kRequired, "", kIdHelp}};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list all trusted CAs on the cluster.", ListTrustedCas, kListParams, {}},
    {"", "register", "", false, "To register a trusted CA on the cluster.", RegisterTrustedCas, kRegisterParams, {}},
    {"", "unregister", "", false, "To unregister a trusted CA on the cluster.", UnregisterTrustedCa, kIdParams, {}},
    {"", "validate", "", false, "To re-validate a trusted CA on the cluster.", ValidateTrustedCa, kIdParams, {}},
};

constexpr EntityTable kTrustedCas = {"trusted-cas", "", "To run any trusted CA related operations.", false, kOps};

}  // namespace

context::Entity RegisterTrustedCasCommands() { return BuildEntity(kTrustedCas); }

}  // namespace quelby::cli::commands
