// The handler of the privilege entity, which the registry builds itself.
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/server/data/public/users.rec.h"

namespace quelby::cli::commands {

void ListPrivileges(context::ExecutionContext* ec) {
  server::data::public_::PrivilegeQueryParameters q;
  // Without a name the query carries an empty one.
  q.Name = ec->GetString("name");
  auto [privileges, err] = output::Service(ec)->ListPrivileges(std::move(q));
  if (output::Failed(ec, err)) return;
  output::Show(ec, "privilege", privileges, KPrivilegeDetailsTemplate);
}

}  // namespace quelby::cli::commands
