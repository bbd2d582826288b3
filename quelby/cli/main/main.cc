// quelby_cli: the cluster command-line interface.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "glog/glog.h"
#include "quelby/cli/main/cli_flags.h"
#include "quelby/cli/main/session.h"
#include "quelby/restApi/v1/models/models.rec.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/server/utils/login.h"
#include "quelby/server/utils/record_hooks.h"
#include "util/goflag/goflag.h"
#include "util/utils/context-logger/context_logger.h"
#include "util/utils/node_flags/node_flags.h"
#include "util/utils/setup.h"

int main(int argc, char** argv) {
  using namespace quelby::cli::main;
  RegisterCliFlags(PortDefaultFromProductModel(kProductModelFile));
  quelby::server::utils::RegisterLoginFlags();
  util::utils::node_flags::RegisterNodeLibraryFlags();
  quelby::restApi::v1::models::RegisterModelsValueLists();
  quelby::restApi::v2::models::RegisterModelsValueLists();
  util::utils::ctxlogger::RedirectGoogleGlog();
  struct stat st;
  if (::stat(kDefaultLogDir, &st) == 0) glog::SetLogDirFlag(kDefaultLogDir);
  goflag::Parse(argc, argv);
  ValidateFlags();
  util::utils::CommonSetup();
  quelby::server::utils::InstallRecordHooks();
  std::string header = HeaderText(argc > 0 ? argv[0] : "quelby_cli");
  int code = RunSession(goflag::Args(), header);
  glog::Flush();
  return code;
}
