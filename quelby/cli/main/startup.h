// What quelby_cli does before it reads its command line: every linked
// module registers its flags and fills its tables, the server utilities
// extend PATH and decide service identity, and the service catalogue is
// built with every service supported.
#ifndef QUELBY_CLI_MAIN_STARTUP_H_
#define QUELBY_CLI_MAIN_STARTUP_H_

namespace quelby::cli::main {

// Runs once; later calls do nothing.
void InitLinkedModules();

}  // namespace quelby::cli::main

#endif  // QUELBY_CLI_MAIN_STARTUP_H_
