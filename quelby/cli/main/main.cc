// quelby_cli: the cluster command-line interface.
#include "quelby/cli/main/session.h"

int main(int argc, char** argv) { return quelby::cli::main::QuelbyCliMain(argc, argv); }
