#include "zentor/server/zentor_server_program.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "configs/node_config.h"
#include "open_util/misc/program.h"
#include "open_util/thread/event_driver.h"
#include "zentor/base/utils.h"
#include "zentor/server/zentor_server.h"

DECLARE_string(connection_multiplexer_bind_address);

DEFINE_int32(zentor_server_num_threads, 4, "Worker threads of the server's event driver (at least 2).");

namespace tarvex::zentor::server {

int ZentorServerProgramMain(int argc, char** argv) {
  // Blocked before any thread starts, so every thread inherits the mask and
  // only the sigwait below takes these signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  gflags::SetUsageMessage("zentor_server [flags]");
  misc::Program::Init(&argc, &argv);
  if (FLAGS_zentor_server_num_threads < 2) {
    LOG(ERROR) << "--zentor_server_num_threads must be at least 2, got " << FLAGS_zentor_server_num_threads;
    return 2;
  }

  // The cluster configuration's answers about this node (its own address)
  // come from the server's view of it.
  Utils::InstallNodeIdentity();
  auto node_config = configs::GetNodeConfigProto();
  auto ed = std::make_shared<thread::EventDriver>(FLAGS_zentor_server_num_threads, "zentor_server");
  auto server = std::make_unique<ZentorServer>(
      ed, node_config, [] { LOG(INFO) << "This server is now the advertised master."; }, /*in_memory=*/false);

  std::printf("zentor_server ready on %s:%u\n", FLAGS_connection_multiplexer_bind_address.c_str(),
              static_cast<unsigned>(server->port()));
  std::fflush(stdout);

  int sig = 0;
  while (sigwait(&stop_signals, &sig) != 0) {
  }
  LOG(INFO) << "Stopping on signal " << sig << ".";
  server.reset();
  ed.reset();
  LOG(INFO) << "Stopped.";
  return 0;
}

}  // namespace tarvex::zentor::server
