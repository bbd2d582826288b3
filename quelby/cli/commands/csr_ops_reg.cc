// The csr entity: certificate signing requests the service keeps.
#include <array>

#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/csr.h"

namespace quelby::cli::commands {

namespace {

using namespace csr_params;

constexpr char kServiceHelp[] = "Service for which the csr is created.";
constexpr char kIdHelp[] = "Csr ID.";

constexpr ParamRow kListParams[] = {
    {"ids", T::KStringSlice, 0, "", "Comma separated list of csr IDs."},
    {"service-name", T::KString, 0, "", kServiceHelp},
};

constexpr auto kCreateParams = [] {
  std::array<ParamRow, std::size(kSubject) + 2> rows{};
  size_t i = 0;
  for (const ParamRow& r : kSubject) rows[i++] = r;
  rows[i++] = Fills("CommonCsrRequestParams.CommonName",
                    {"common-name", T::KString, 0, "",
                     "The common name attribute, which is part of the distinguished name definition. Common name is "
                     "used to specify a context for the certificate, for example, the name of the Cluster to which the "
                     "certificate is to be assigned. Default value is the name of the Cluster."});
  rows[i++] = Fills("CommonCsrRequestParams.ServiceName", {"service-name", T::KString, 0, "", kServiceHelp});
  return rows;
}();

constexpr ParamRow kDeleteParams[] = {{"id", T::KString, kRequired, "", kIdHelp}};
constexpr ParamRow kImportParams[] = {
    Fills("CsrID", {"id", T::KString, kRequired, "", kIdHelp}),
    {"certificate-path", T::KString, kRequired, "", "The path of the file of the certificate to be imported."},
};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list the csrs.", ListCsrs, kListParams, {}},
    {"", "create", "add", false, "To create a csr.", CreateCsr, kCreateParams, {}},
    {"", "delete", "rm", false, "To delete a csr.", DeleteCsr, kDeleteParams, {}},
    {"", "import", "", false, "To import a certificate by csr.", ImportCsr, kImportParams, {}},
};

constexpr EntityTable kCsr = {"csr", "", "To run any csr related operations.", false, kOps};

}  // namespace

context::Entity RegisterCsrCommands() { return BuildEntity(kCsr); }

}  // namespace quelby::cli::commands
