#include "configs/data/register_flags.h"
#include "pellix/go/cloud/cluster_creator.h"
#include "util/utils/context-logger/context_logger.h"
#include "util/utils/node_flags/node_flags.h"

int main(int argc, char** argv) {
  util::utils::node_flags::RegisterNodeLibraryFlags();
  tarvex::configs::data::RegisterConfigPackagesFlags();
  util::utils::ctxlogger::RedirectGoogleGlog();
  return pellix::go::cloud::RunClusterCreator(argc, argv);
}
