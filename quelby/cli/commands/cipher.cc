// Cipher suites: each handler is one call and its answer printed. Names are
// sent as typed; the service judges them.
#include "quelby/cli/commands/cipher.h"

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"

namespace quelby::cli::commands {

namespace {
namespace v2 = ::quelby::restApi::v2::models;
using context::ExecutionContext;

// Callers must name Req, as no argument lets it be deduced. FillRecord sets the fields that the
// operation's rows name, so Req has to have both Enable and Ciphers.
template <class Req>
Req ChangeRequest(ExecutionContext* ec) {
  Req req;
  context::FillRecord(ec, &req);
  return req;
}

// The service call is made while the arguments are evaluated, before this body runs. The result
// pairs the record with the error: Failed prints an error and ends the handler before the record
// is read.
template <class T, class... R>
void Answer(ExecutionContext* ec, const adapter::Result<T>& result, const Template<R...>& templateText) {
  if (output::Failed(ec, result.second)) return;
  output::Show(ec, "cipher", output::ValueOf(result.first), templateText);
}

}  // namespace

void ListCiphers(ExecutionContext* ec) { Answer(ec, output::Service(ec)->ListCiphers(), KListCipherTemplate); }

void ModifyCiphers(ExecutionContext* ec) {
  Answer(ec, output::Service(ec)->ModifyCiphers(ChangeRequest<v2::ModifyCiphersRequestBody>(ec)),
         KModifyCipherTemplate);
}

void ListObjectStoreCiphers(ExecutionContext* ec) {
  Answer(ec, output::Service(ec)->ListObjectStoreCiphers(), KListCipherTemplate);
}

void ModifyObjectStoreCiphers(ExecutionContext* ec) {
  Answer(ec,
         output::Service(ec)->ModifyObjectStoreCiphers(ChangeRequest<v2::ModifyObjectStoreCiphersRequestBody>(ec)),
         KModifyCipherTemplate);
}

}  // namespace quelby::cli::commands
