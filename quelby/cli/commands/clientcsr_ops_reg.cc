// The clientcsr entity: a server and a client CSR made as a pair.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/csr.h"

namespace quelby::cli::commands {

namespace {

using namespace csr_params;

// There is no Fills because these are paths, while the request carries the contents of the files,
// which ImportClientcsr reads. That handler repeats both names as literals, so a rename must be
// made in both places.
constexpr ParamRow kImportParams[] = {
    {"server-certificate-path", T::KString, kRequired, "", "Path of server certificate file"},
    {"client-certificate-path", T::KString, kRequired, "", "Path of client certificate file"},
};

// create takes its parameter rows from csr_params, import the two above.
constexpr OpRow kOps[] = {
    {"", "create", "add", false, "To create csrs for client and server.", CreateClientcsr, kSubject, {}},
    {"", "import", "", false, "To import a certificate by csr.", ImportClientcsr, kImportParams, {}},
};

constexpr EntityTable kClientcsr = {"clientcsr", "", "To run any clientcsr related operations.", false, kOps};

}  // namespace

context::Entity RegisterClientcsrCommands() { return BuildEntity(kClientcsr); }

}  // namespace quelby::cli::commands
