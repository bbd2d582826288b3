// A started client against a ScriptedService on a fake runner, for the
// tests of the request families: the session is established by the first
// RunReady, every callback runs on the runner, and the session's loss is
// recorded instead of ending the process.
//
// Threads: the test's; everything runs when the test drives the runner.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "configs/node_config.h"
#include "open_util/misc/testing/fake_runner.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/utils.h"
#include "zentor/client/client.h"
#include "zentor/client/testing/scripted_stub.h"

namespace tarvex::zentor::client::testing {

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FLAGS_zentor_client_disable_crash_signal = true;
    FLAGS_zentor_in_test_mode = false;
    FLAGS_zentor_client_disable_hung_ops = true;
    const std::string path = dir_.Path("node_config.txt");
    std::ofstream(path) << "data_dirpath: \"" << dir_.path() << "\"\n";
    FLAGS_testing_read_node_config_from_path = path;
    params_.node_config_proto->set_cluster_id_filepath(dir_.Path("no_cluster_id"));
    params_.check_cluster_config_membership = false;
    params_.session_expiry_cb = [this](int64_t id) { expired_.push_back(id); };
  }
  void TearDown() override {
    client_.reset();
    FLAGS_testing_read_node_config_from_path = "";
  }

  void Start() {
    Client::Environment env;
    env.component = runner_;
    env.callback_runner = runner_;
    env.clock = [r = runner_.get()] { return r->now_usecs(); };
    env.stub_creator = [s = service_](std::shared_ptr<const net::TcpEndpoint> endpoint,
                                      std::shared_ptr<Client::StubContext>) {
      return s->MakeStub(std::move(endpoint));
    };
    client_ = std::make_unique<Client>(params_, false, env);
    client_->Start();
    runner_->RunReady();
    ASSERT_GE(client_->SessionId(), 0);
  }

  // Moves the fake clock on by 'ms', running what falls due.
  void AdvanceMs(int64_t ms) { runner_->Advance(ms * 1000); }

  std::vector<ScriptedService::Call> Calls(const std::string& method) const {
    return service_->CallsOf(method);
  }
  template <class Arg>
  const Arg& LastArg(const std::string& method) const {
    auto calls = service_->CallsOf(method);
    EXPECT_FALSE(calls.empty()) << method;
    return dynamic_cast<const Arg&>(*calls.back().arg);
  }

  static ClientInterface::Buffer Bytes(const std::string& s) { return ZeroCopyBuffer::FromString(s); }
  static std::string Text(const ClientInterface::Buffer& b) { return b ? b->ToString() : "<null>"; }

  tarvex::testing::ScopedTempDir dir_;
  std::shared_ptr<misc::testing::FakeRunner> runner_ = std::make_shared<misc::testing::FakeRunner>();
  std::shared_ptr<ScriptedService> service_ = std::make_shared<ScriptedService>(runner_);
  ClientInterface::Params params_;
  std::unique_ptr<Client> client_;
  std::vector<int64_t> expired_;
};

}  // namespace tarvex::zentor::client::testing
