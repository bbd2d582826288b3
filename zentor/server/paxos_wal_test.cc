#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "configs/node_config.pb.h"
#include "open_util/thread/event_driver.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/utils.h"
#include "zentor/server/controller.h"

DECLARE_string(zentor_wal_key_file);

namespace tarvex::zentor::server {
namespace {

TEST(WalEncryptionKeyTest, OneKeyPerClusterUnlessAKeyFileIsGiven) {
  gflags::FlagSaver saver;
  EXPECT_EQ(Controller::WalEncryptionKey(8), "8" + std::string(31, '#'));
  EXPECT_EQ(Controller::WalEncryptionKey(8), Controller::WalEncryptionKey(8));
  EXPECT_NE(Controller::WalEncryptionKey(8), Controller::WalEncryptionKey(81));
  EXPECT_EQ(Controller::WalEncryptionKey(9223372036854775807LL).size(), 32u);

  tarvex::testing::ScopedTempDir dir;
  const std::string path = dir.path() + "/wal.key";
  const std::string key(32, '\x01');
  std::ofstream(path, std::ios::binary) << key;
  FLAGS_zentor_wal_key_file = path;
  EXPECT_EQ(Controller::WalEncryptionKey(8), key);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
  EXPECT_DEATH(Controller::WalEncryptionKey(8), "must hold exactly 32 bytes");
}

// One server forming a one-node cluster through Paxos in its data
// directory: it becomes master, and after a restart from the same
// directory it is master again with a newer incarnation.
class PaxosServer {
 public:
  PaxosServer(const std::string& data_dir, bool form_cluster)
      : ed_(std::make_shared<thread::EventDriver>(4, "paxos_wal_test")) {
    FLAGS_zentor_form_cluster = form_cluster;
    auto node_config = std::make_shared<configs::NodeConfigProto>();
    node_config->set_zentor_port(28000);
    controller_ = std::make_unique<Controller>(
        nullptr, std::move(node_config), ed_, nullptr, nullptr, 28001,
        [this] {
          std::lock_guard<std::mutex> l(mu_);
          advertised_ = true;
          cv_.notify_all();
        },
        /*is_in_memory=*/false);
  }
  ~PaxosServer() {
    controller_.reset();
    ed_->Shutdown();
  }
  bool WaitForMastership() {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(60), [this] { return advertised_; });
  }
  Controller* controller() const { return controller_.get(); }

 private:
  std::shared_ptr<thread::EventDriver> ed_;
  std::unique_ptr<Controller> controller_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool advertised_ = false;
};

TEST(PaxosWalTest, OneNodeClusterFormsAndRestarts) {
  gflags::FlagSaver saver;
  Utils::SetZentorInTestMode();
  tarvex::testing::ScopedTempDir dir;
  FLAGS_zentor_data_dir = dir.path();
  FLAGS_zentor_node_id = 1;
  FLAGS_zentor_cluster_id = 5;
  FLAGS_zentor_new_cluster_target_view_size = 1;
  FLAGS_zentor_master_ip = "127.0.0.1";  // no zeroconf
  FLAGS_zentor_address_manager_disable = true;
  int64_t first = 0;
  {
    PaxosServer server(dir.path(), /*form_cluster=*/true);
    ASSERT_TRUE(server.WaitForMastership());
    EXPECT_TRUE(server.controller()->IsMaster());
    first = server.controller()->master_incarnation_id();
    EXPECT_GE(first, 1);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/paxos"));
  {
    PaxosServer server(dir.path(), /*form_cluster=*/false);
    ASSERT_TRUE(server.WaitForMastership());
    EXPECT_GT(server.controller()->master_incarnation_id(), first);
  }
}

TEST(PaxosWalDeathTest, FormingNeedsATargetViewSize) {
  gflags::FlagSaver saver;
  tarvex::testing::ScopedTempDir dir;
  FLAGS_zentor_data_dir = dir.path();
  FLAGS_zentor_node_id = 1;
  FLAGS_zentor_cluster_id = 5;
  FLAGS_zentor_new_cluster_target_view_size = 0;
  FLAGS_zentor_master_ip = "127.0.0.1";
  FLAGS_zentor_address_manager_disable = true;
  EXPECT_DEATH(PaxosServer(dir.path(), /*form_cluster=*/true), "params.target_view_size > 0");
}

}  // namespace
}  // namespace tarvex::zentor::server
