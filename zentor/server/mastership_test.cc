/*
 * Brings up whole controllers on real event driver threads and checks the incarnation id and
 * database records each one ends up with. ServerController counts advertisements under a mutex and
 * wakes the waiting test, which must wait for mastership before it looks at ids or the database.
 * Database reads are posted to the controller's runner and handed back through a future. One test
 * starts several controllers on the same data directory to show that the id carries on, and the
 * death test covers bad id files and an overlong service name.
 */
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "configs/node_config.pb.h"
#include "open_util/thread/event_driver.h"
#include "testing/base/bounded_wait.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/utils.h"
#include "zentor/server/controller.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"

namespace tarvex::zentor::server {
namespace {

// A controller of the server's own construction on a real event driver,
// waited for until it is master.
class ServerController {
 public:
  explicit ServerController(bool in_memory) : ed_(std::make_shared<thread::EventDriver>(4, "controller_test")) {
    auto node_config = std::make_shared<configs::NodeConfigProto>();
    // Built in the body and not in the initialiser list: the callback may come from a driver
    // thread as soon as the controller exists, and it uses the mutex, condition variable and
    // counter declared after controller_.
    controller_ = std::make_unique<Controller>(nullptr, std::move(node_config), ed_, nullptr, nullptr, 0,
                                               [this] {
                                                 std::lock_guard<std::mutex> l(mu_);
                                                 ++advertised_;
                                                 cv_.notify_all();
                                               },
                                               in_memory);
  }
  ~ServerController() {
    // The controller goes first, while the driver still runs and the members used by its callback
    // still exist; only then is the driver shut down.
    controller_.reset();
    ed_->Shutdown();
  }

  bool WaitForMastership() {
    std::unique_lock<std::mutex> l(mu_);
    // The predicate is checked under the mutex, so an advertisement that came before the wait is
    // not missed. Returns false after 20 seconds without one.
    return cv_.wait_for(l, std::chrono::seconds(20), [this] { return advertised_ > 0; });
  }

  // The committed value under `key`, read on the controller's runner.
  std::shared_ptr<DbValue> Lookup(const std::string& key) {
    std::promise<std::shared_ptr<DbValue>> value;
    // Capturing locals by reference works because this function waits for the future, which keeps
    // them in place until the value is set.
    controller_->encapsulated_component()->Add([this, &key, &value] { value.set_value(controller_->db()->Lookup(key)); });
    return ::tarvex::testing::AwaitOrAbort(value.get_future());
  }

  Controller* controller() const { return controller_.get(); }
  int advertised() {
    std::lock_guard<std::mutex> l(mu_);
    return advertised_;
  }

 private:
  std::shared_ptr<thread::EventDriver> ed_;
  std::unique_ptr<Controller> controller_;
  std::mutex mu_;
  std::condition_variable cv_;
  int advertised_ = 0;
};

TEST(MastershipTest, InMemoryServerIsMasterOfABrandNewCluster) {
  ServerController s(/*in_memory=*/true);
  ASSERT_TRUE(s.WaitForMastership());
  EXPECT_TRUE(s.controller()->IsMaster());
  EXPECT_EQ(s.controller()->master_incarnation_id(), 1);
  EXPECT_EQ(s.controller()->node_id(), 0);
  EXPECT_EQ(s.advertised(), 1);
  auto generator = s.Lookup(DbUtils::GetDbKeyForIncarnationIdGenerator());
  ASSERT_NE(generator, nullptr);
  EXPECT_EQ(generator->incarnation_id_generator(), 1);
  auto data_format = s.Lookup(DbUtils::GetDbKeyForDataFormatRecord());
  ASSERT_NE(data_format, nullptr);
  EXPECT_TRUE(data_format->data_format_record().use_refcounted_notifications());
  EXPECT_TRUE(data_format->data_format_record().enable_opclock_caching());
  EXPECT_NE(s.controller()->op_clock_cache(), nullptr);
}

TEST(MastershipTest, LocalFileLogGivesEachMastershipTheNextIncarnation) {
  tarvex::testing::ScopedTempDir dir;
  gflags::FlagSaver saver;
  FLAGS_zentor_no_paxos = true;
  FLAGS_zentor_node_id = 1;
  FLAGS_zentor_cluster_id = 4;
  FLAGS_zentor_data_dir = dir.path() + "/zentor";
  FLAGS_zentor_master_ip = "127.0.0.1";
  FLAGS_zentor_in_test_mode = true;
  // Each controller is destroyed at the end of its round while the directory stays. Round 1
  // creates the generator at 1, round 2 reads 1 and stores 2, round 3 reads 2 and stores 3.
  for (int64_t expected = 1; expected <= 3; ++expected) {
    ServerController s(/*in_memory=*/false);
    ASSERT_TRUE(s.WaitForMastership()) << expected;
    EXPECT_EQ(s.controller()->master_incarnation_id(), expected);
    EXPECT_EQ(s.Lookup(DbUtils::GetDbKeyForIncarnationIdGenerator())->incarnation_id_generator(), expected);
    EXPECT_EQ(s.controller()->master_avahi_service_name(), "zentor_master_4");
    EXPECT_EQ(s.controller()->view_node_avahi_service_name(), "zentor_paxos_view_4");
    EXPECT_NE(s.controller()->address_manager(), nullptr);
  }
  FLAGS_zentor_address_manager_disable = true;
  ServerController without(/*in_memory=*/false);
  ASSERT_TRUE(without.WaitForMastership());
  EXPECT_EQ(without.controller()->address_manager(), nullptr);
  // The fourth controller on this directory reads 3 and takes 4; running without an address
  // manager does not disturb the count.
  EXPECT_EQ(without.controller()->master_incarnation_id(), 4);
}

TEST(MastershipDeathTest, IdFilesAndPrefixes) {
  tarvex::testing::ScopedTempDir dir;
  auto write = [&dir](const std::string& name, const std::string& text) {
    std::ofstream(dir.path() + "/" + name) << text;
    return dir.path() + "/" + name;
  };
  EXPECT_EQ(Controller::LoadIdFromJsonFile(write("good.json", "{\"id\": 3}")), 3);
  // A missing id, a negative id and a missing file must all end with the same message.
  EXPECT_DEATH(Controller::LoadIdFromJsonFile(write("no_id.json", "{\"other\": 3}")), "Cannot read a valid id from");
  EXPECT_DEATH(Controller::LoadIdFromJsonFile(write("negative.json", "{\"id\": -2}")), "Cannot read a valid id from");
  EXPECT_DEATH(Controller::LoadIdFromJsonFile(dir.path() + "/missing.json"), "Cannot read a valid id from");

  gflags::FlagSaver saver;
  FLAGS_zentor_no_paxos = true;
  FLAGS_zentor_node_id = 1;
  FLAGS_zentor_cluster_id = 1;
  FLAGS_zentor_data_dir = dir.path() + "/zentor";
  FLAGS_zentor_master_ip = "127.0.0.1";
  FLAGS_zentor_in_test_mode = true;
  // The other flags match those of the local server that starts in the test above, so the long
  // prefix is what brings on the expected death.
  FLAGS_zentor_master_avahi_service_prefix = std::string(24, 'p');
  EXPECT_DEATH(ServerController(false), "kZeroconfServiceNameLimit");
}

}  // namespace
}  // namespace tarvex::zentor::server
