/*
 * Keeps at most one ZentorServer per process and gives ClientInterface the function that starts
 * it. One spin lock guards the server pointer, so concurrent starts still yield a single server
 * and a delete cannot interleave with a start. A module initialiser creates that lock, so it has
 * to run before either method.
 */
#include "zentor/client/qa/in_memory_zentor_client.h"

#include <glog/logging.h>

#include <memory>

#include "configs/node_config.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/module.h"
#include "open_util/thread/spin_lock.h"
#include "zentor/client/client.h"
#include "zentor/client/client_interface.h"
#include "zentor/server/zentor_server.h"

namespace tarvex::zentor::qa {

namespace {
// Created once by the module initialiser, never destroyed.
thread::SpinLock* zentor_server_sl = nullptr;
// The running in-process server, or null; not destroyed at exit.
server::ZentorServer* singleton_zentor_server = nullptr;

// This registration happens during static initialisation, but the starter can do its work only
// after the module initialiser has made the lock.
const bool in_memory_starter_registered =
    client::ClientInterface::SetInMemoryServerStarter(&InMemoryZentorClient::StartSingletonServer);
}  // namespace

REGISTER_MODULE_INITIALIZER(zentor_client_in_memory_zentor, {
  zentor_server_sl = new thread::SpinLock("");
  singleton_zentor_server = nullptr;
});

void InMemoryZentorClient::StartSingletonServer() {
  CHECK(zentor_server_sl) << "the module initialisers have not run";
  thread::ScopedSpinLocker sl(zentor_server_sl);
  if (singleton_zentor_server) return;
  LOG(INFO) << "Creating a Zentor server for test...";
  auto ed = std::make_shared<thread::EventDriver>(2, "");
  std::shared_ptr<configs::NodeConfigProto> node_config = configs::GetNodeConfigProto();
  singleton_zentor_server = new server::ZentorServer(std::move(ed), std::move(node_config), nullptr, true);
  (void)in_memory_starter_registered;
}

void InMemoryZentorClient::DeleteAllData() {
  LOG(INFO) << "Deleting all the data from InMemoryZentor";
  // A client may still be using the server as its master, so a live one aborts the process.
  CHECK(client::Client::InstanceCount() == 0) << "client::Client::InstanceCount() == 0";
  CHECK(zentor_server_sl) << "the module initialisers have not run";
  thread::ScopedSpinLocker sl(zentor_server_sl);
  delete singleton_zentor_server;
  // Clearing the pointer lets the next start build a new server.
  singleton_zentor_server = nullptr;
}

}  // namespace tarvex::zentor::qa
