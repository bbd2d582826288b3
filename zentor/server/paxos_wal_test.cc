/*
 * Checks the log's key and the set-up of a server whose log is kept through Paxos. The key cases
 * call the static function directly, switching from the built key to a file's key through the
 * flag. The server cases set the cluster flags in a fixture, then build a whole Controller on its
 * own event driver and look at the log object and the directories left on disk. The flags are
 * process-wide, so the cases work under a FlagSaver and set them before the Controller is built.
 */
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "configs/node_config.pb.h"
#include "open_util/qa/test_port_allocator.h"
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
  // The largest id has 19 digits and so takes 13 fillers.
  EXPECT_EQ(Controller::WalEncryptionKey(9223372036854775807LL).size(), 32u);

  tarvex::testing::ScopedTempDir dir;
  const std::string path = dir.path() + "/wal.key";
  const std::string key(32, '\x01');
  std::ofstream(path, std::ios::binary) << key;
  FLAGS_zentor_wal_key_file = path;
  EXPECT_EQ(Controller::WalEncryptionKey(8), key);
  // Cut to five bytes: the file is read anew on each call, so the same flag now leads to the size
  // check.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
  EXPECT_DEATH(Controller::WalEncryptionKey(8), "must hold exactly 32 bytes");
}

// A server in the Paxos set-up, forming a one-node cluster in its data
// directory. (Becoming master needs the server's own network port, which the
// cluster test gives it.)
class PaxosServer {
 public:
  PaxosServer(const std::string& data_dir, bool form_cluster)
      : ed_(std::make_shared<thread::EventDriver>(4, "paxos_wal_test")) {
    FLAGS_zentor_form_cluster = form_cluster;
    auto node_config = std::make_shared<configs::NodeConfigProto>();
    // Ports nobody uses: the Paxos layer calls this node there.
    node_config->set_zentor_port(qa::TestPortAllocator::NextPort());
    controller_ = std::make_unique<Controller>(nullptr, std::move(node_config), ed_, nullptr, nullptr,
                                               qa::TestPortAllocator::NextPort(), nullptr,
                                               /*is_in_memory=*/false);
  }
  ~PaxosServer() {
    // The controller goes first, as it works on the event driver that is shut down next.
    controller_.reset();
    ed_->Shutdown();
  }
  Controller* controller() const { return controller_.get(); }

 private:
  std::shared_ptr<thread::EventDriver> ed_;
  std::unique_ptr<Controller> controller_;
};

class PaxosWalTest : public ::testing::Test {
 protected:
  PaxosWalTest() {
    Utils::SetZentorInTestMode();
    FLAGS_zentor_data_dir = dir_.path();
    FLAGS_zentor_node_id = 1;
    FLAGS_zentor_cluster_id = 5;
    FLAGS_zentor_new_cluster_target_view_size = 1;
    FLAGS_zentor_master_ip = "127.0.0.1";  // no zeroconf
    FLAGS_zentor_address_manager_disable = true;
  }
  // As a member it records the flags before the constructor's body changes them.
  gflags::FlagSaver saver_;
  tarvex::testing::ScopedTempDir dir_;
};

TEST_F(PaxosWalTest, TheLogLivesUnderThePaxosDirectory) {
  {
    PaxosServer server(dir_.path(), /*form_cluster=*/true);
    ASSERT_TRUE(server.controller()->wal());
    EXPECT_FALSE(server.controller()->IsMaster());  // the Paxos layer decides
  }
  // The first server is gone by here, so these directories are what it left on disk, and `again`
  // opens them alone.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() + "/paxos/acceptor"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() + "/paxos/proposer"));
  // A restart finds the formed cluster's state and needs no forming.
  PaxosServer again(dir_.path(), /*form_cluster=*/false);
  EXPECT_TRUE(again.controller()->wal());
}

using PaxosWalDeathTest = PaxosWalTest;

TEST_F(PaxosWalDeathTest, FormingNeedsATargetViewSize) {
  // Overrides the fixture's 1, so the check in CreatePaxosWAL ends the child process.
  FLAGS_zentor_new_cluster_target_view_size = 0;
  EXPECT_DEATH(PaxosServer(dir_.path(), /*form_cluster=*/true), "params.target_view_size > 0");
}

}  // namespace
}  // namespace tarvex::zentor::server
