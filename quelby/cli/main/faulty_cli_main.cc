// quelby_cli with one more entity whose operation throws, for the test of
// the fatal path: `fault raise` throws from inside the command handler.
#include <stdexcept>

#include "quelby/cli/commands/commands.h"
#include "quelby/cli/main/session.h"

int main(int argc, char** argv) {
  quelby::cli::commands::SetExtraEntities([](quelby::cli::context::EntityMap* m) {
    quelby::cli::context::Entity e{"fault", "", "Test entity.", {}, false};
    e.Ops["raise"] = quelby::cli::context::Operation{
        "raise", "", "Throws from the handler.", false, {},
        [](quelby::cli::context::ExecutionContext*) { throw std::runtime_error("handler blew up"); },
        {}};
    (*m)[e.Name] = std::move(e);
  });
  return quelby::cli::main::QuelbyCliMain(argc, argv);
}
