// The factories of ClientInterface: they make the one implementation, Client.
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <memory>
#include <string>
#include <utility>

#include "open_util/thread/trigger.h"
#include "zentor/client/client.h"
#include "zentor/client/client_interface.h"

namespace tarvex::zentor::client {

namespace {
// Set at static-initialisation time, read afterwards: no lock.
void (*in_memory_server_starter)() = nullptr;
}  // namespace

bool ClientInterface::SetInMemoryServerStarter(void (*starter)()) {
  in_memory_server_starter = starter;
  return true;
}

ClientInterface::Ptr ClientInterface::CreatePtr(Params params) {
  // The in-process server belongs to the coordination server's library,
  // which a client-only build does not have.
  if (FLAGS_zentor_use_in_memory_impl) {
    CHECK(in_memory_server_starter)
        << "--zentor_use_in_memory_impl needs the in-process coordination server, which this "
           "program does not include";
    in_memory_server_starter();
  }
  auto client = std::make_shared<Client>(params, FLAGS_zentor_use_in_memory_impl);
  client->Start();
  return client;
}

ClientInterface::Ptr ClientInterface::CreateZentorClient(const std::string&) {
  auto trigger = std::make_shared<thread::Trigger>();
  Params params = GetParamsForEndpoint(std::string());
  params.session_established_cb = [trigger](int64_t) { trigger->Invoke(); };
  Ptr client = CreatePtr(std::move(params));
  trigger->Wait(1);
  return client;
}

}  // namespace tarvex::zentor::client
