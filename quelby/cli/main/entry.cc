#include <fcntl.h>
#include <signal.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <exception>
#include <string>
#include <vector>

#include "configs/data/register_flags.h"
#include "glog/flush.h"
#include "glog/glog.h"
#include "quelby/cli/main/cli_flags.h"
#include "quelby/cli/main/session.h"
#include "quelby/cli/main/startup.h"
#include "quelby/cli/terminal/stop_signals.h"
#include "quelby/server/utils/login.h"
#include "quelby/server/utils/record_hooks.h"
#include "util/goflag/goflag.h"
#include "util/hal/network_config.h"
#include "util/utils/context-logger/context_logger.h"
#include "util/utils/node_flags/node_flags.h"
#include "util/utils/panic.h"
#include "util/utils/setup.h"

namespace quelby::cli::main {

namespace {

// A standard descriptor closed at start is held on /dev/null opened for
// reading, so no file of the run (a log, a connection) takes its number and
// receives the output; writing to it still fails, which fails the command.
void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int got = ::open("/dev/null", O_RDONLY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

int Run(int argc, char** argv) {
  RegisterCliFlags(PortDefaultFromProductModel(kProductModelFile));
  quelby::server::utils::RegisterLoginFlags();
  util::utils::node_flags::RegisterNodeLibraryFlags();
  tarvex::configs::data::RegisterConfigPackagesFlags();
  InitLinkedModules();
  util::utils::ctxlogger::RedirectGoogleGlog();
  struct stat st;
  if (::stat(kDefaultLogDir, &st) == 0) glog::SetLogDirFlag(kDefaultLogDir);
  goflag::Parse(argc, argv);
  ValidateFlags();
  util::utils::CommonSetup();
  // The bridge maps, before login: a broken network_config.json ends the run.
  util::hal::CreateBridgetoInterfaceMapping();
  quelby::server::utils::InstallRecordHooks();
  std::string header = HeaderText(argc > 0 ? argv[0] : "quelby_cli");
  int code = RunSession(goflag::Args(), header);
  // A failed run syncs its log files, so the lines that say why outlast a
  // crash of the machine; one that went well only writes them out.
  if (code != 0) glog::Flush();
  else glog::FlushWithoutSync();
  return code;
}

}  // namespace

int QuelbyCliMain(int argc, char** argv) {
  HoldClosedStandardDescriptors();
  // A closed pipe fails the write (the command then fails) instead of
  // killing the process before its clean-up (the logout) ran.
  ::signal(SIGPIPE, SIG_IGN);
  terminal::CatchStopSignals();
  // The process ends right after the run: the library's clean-up handler at
  // exit would only free memory. Set before anything else starts the library.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  // The catch makes the fault unwind the session runner, so its clean-up
  // steps (history, logout) run before the process ends.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    util::utils::Panic(e.what());
  } catch (...) {
    util::utils::Panic("unknown fault");
  }
}

}  // namespace quelby::cli::main
