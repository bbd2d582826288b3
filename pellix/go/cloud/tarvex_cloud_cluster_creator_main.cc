#include "configs/data/register_flags.h"
#include "pellix/go/cloud/cluster_creator.h"
#include "pellix/go/cloud/creator_startup.h"
#include "util/utils/context-logger/context_logger.h"
#include "util/utils/node_flags/node_flags.h"

int main(int argc, char** argv) {
  util::utils::node_flags::RegisterNodeLibraryFlags();
  tarvex::configs::data::RegisterConfigPackagesFlags();
  pellix::go::cloud::InitCreatorLinkedModules();
  util::utils::ctxlogger::RedirectGoogleGlog();
  return pellix::go::cloud::RunClusterCreator(argc, argv);
}
