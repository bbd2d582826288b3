#include "zentor/server/zentor_server.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "configs/node_config.pb.h"
#include "open_util/qa/test_port_allocator.h"
#include "open_util/thread/event_driver.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/utils.h"
#include "zentor/server/controller.h"

DECLARE_int32(zentor_grpc_port);

namespace tarvex::zentor::server {
namespace {

// Network mode: SunRPC and the pages on the node's port; ProtoRpc over gRPC
// (the Paxos peers' transport) only with the log kept through Paxos.
class ZentorServerTest : public ::testing::TestWithParam<bool> {};

TEST_P(ZentorServerTest, NetworkModeServesAndStops) {
  const bool paxos = GetParam();
  tarvex::testing::ScopedTempDir dir;
  gflags::FlagSaver saver;
  FLAGS_zentor_no_paxos = !paxos;
  FLAGS_zentor_node_id = 1;
  FLAGS_zentor_cluster_id = 2;
  FLAGS_zentor_data_dir = dir.path() + "/zentor";
  FLAGS_zentor_master_ip = "127.0.0.1";
  FLAGS_zentor_in_test_mode = true;
  FLAGS_zentor_grpc_credentials_dir = dir.path();
  FLAGS_zentor_grpc_port = 0;
  auto node_config = std::make_shared<configs::NodeConfigProto>();
  node_config->set_data_dirpath(dir.path());
  node_config->set_zentor_port(qa::TestPortAllocator::NextPort());
  node_config->set_zentor_grpc_port(qa::TestPortAllocator::NextPort());

  std::mutex mu;
  std::condition_variable cv;
  bool master = false;
  auto ed = std::make_shared<thread::EventDriver>(4, "zentor_server_test");
  {
    ZentorServer server(ed, node_config, [&] {
      std::lock_guard<std::mutex> l(mu);
      master = true;
      cv.notify_all();
    }, /*in_memory=*/false);
    EXPECT_EQ(server.port(), node_config->zentor_port());
    EXPECT_EQ(server.grpc_port(), paxos ? node_config->zentor_grpc_port() : 0);
    // Without credential files the gRPC listener is not secure.
    EXPECT_FALSE(server.using_secure_grpc());
    // Over the file log the server is master at once (mastership through
    // Paxos is the Paxos tests' business).
    if (!paxos) {
      std::unique_lock<std::mutex> l(mu);
      EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return master; }));
      EXPECT_EQ(server.controller()->master_incarnation_id(), 1);
    }
  }
  ed->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Logs, ZentorServerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Paxos" : "FileLog");
                         });

}  // namespace
}  // namespace tarvex::zentor::server
