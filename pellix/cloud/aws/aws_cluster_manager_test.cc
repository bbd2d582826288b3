/*
 * Exercises the AWS cluster manager and the connector context factory through fakes plugged into
 * the getter slots of ComponentContext. RecordingFactory takes the place of the factory the
 * manager asks for a context, RecordingConnector that of the connector the factory asks, and
 * ScriptedManager overrides the start and stop hook, so each layer is judged by what it hands to
 * the next. The fakes call back before they return, which is why the tests read their results at
 * once, without waiting. Refusals are failed checks that end the process, so they run as death
 * tests matched by the text of the failed condition.
 */
#include "pellix/cloud/aws/aws_cluster_manager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <google/protobuf/text_format.h>

#include "open_util/thread/trigger.h"
#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/aws/aws_connector.h"
#include "pellix/cloud/connectors/aws/aws_connector_context.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::Error;
using base::ErrorProto;

// The smallest key credentials the manager's constructor accepts: an access key id needs its
// secret beside it, as the death test further down shows by leaving the secret out.
std::shared_ptr<Credentials> KeyCredentials() {
  auto creds = std::make_shared<Credentials>();
  creds->mutable_aws_credentials()->set_access_key_id("AKID");
  creds->mutable_aws_credentials()->set_secret_access_key("s");
  return creds;
}

// The component context starts with empty getter slots, so a test that needs Initialize to succeed
// must fill connector_factory_getter before it moves the params into a manager. Credentials are
// passed on as they are, null included, which the CreatePtr test relies on.
ClusterManagerInterface::Params MakeParams(std::shared_ptr<Credentials> creds) {
  ClusterManagerInterface::Params params;
  params.event_driver = std::make_shared<thread::EventDriver>(2, "", 1);
  params.cloud_credentials = std::move(creds);
  params.component_context = std::make_shared<ComponentContext>();
  return params;
}

// Hands back a context (or none) with a chosen error and keeps what it saw.
class RecordingFactory : public ConnectorContextFactory {
 public:
  // The base gets no component context, because the override below answers by itself and calls
  // nothing of the base.
  RecordingFactory() : ConnectorContextFactory(nullptr) {}
  void NewConnectorContext(const Credentials& credentials,
                           std::shared_ptr<thread::ClosureRunner> closure_runner,
                           std::shared_ptr<ProxyConfig> proxy_config, DoneCb done_cb,
                           bool is_managed_service, bool use_default_credentials) override {
    proxy = proxy_config;
    runner = closure_runner;
    flags = {is_managed_service, use_default_credentials};
    // Runs the caller's callback before this method returns, and after the inputs are stored, so a
    // callback that looks at the factory already finds them.
    done_cb(context, error);
  }
  std::shared_ptr<ConnectorContext> context;
  Error error{ErrorProto::kNoError, ""};
  std::shared_ptr<ProxyConfig> proxy;
  std::shared_ptr<thread::ClosureRunner> runner;
  // Starts as true, true, the opposite of what the Initialize test expects, so that the comparison
  // with false, false proves the call wrote the flags.
  std::pair<bool, bool> flags{true, true};
};

// The factory returns a context and a timeout together, which separates two duties of Initialize:
// it must pass the error on unchanged and still store the context. The same call checks how the
// proxy, the closure runner and the two flags reach the factory.
TEST(AwsClusterManagerTest, InitializeKeepsTheContextAndMovesTheProxy) {
  auto params = MakeParams(KeyCredentials());
  auto factory = std::make_shared<RecordingFactory>();
  factory->context = std::make_shared<ConnectorContext>("", -1, 0, nullptr);
  factory->error = Error(ErrorProto::kTimeout, "slow");
  params.component_context->connector_factory_getter = [factory] { return factory; };
  auto proxy = std::make_shared<ClusterManagerInterface::Params::ProxyConfig>();
  *proxy = {"10.1.1.1", 3128, "bob", "pw"};
  // The test keeps its own reference to the proxy struct, so that it can look at the struct after
  // the manager has used it.
  params.proxy_config = proxy;
  AwsClusterManager manager(std::move(params));
  std::vector<Error> seen;
  manager.Initialize([&](Error e) { seen.push_back(e); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].ToString(), "[kTimeout]: slow");
  // A failed initialisation still keeps what the connector handed back.
  EXPECT_EQ(manager.connector_context(), factory->context);
  EXPECT_FALSE(manager.connector_context()->NeedsRefresh());
  ASSERT_TRUE(factory->proxy);
  EXPECT_EQ(factory->proxy->host, "10.1.1.1");
  EXPECT_EQ(factory->proxy->port, 3128);
  EXPECT_EQ(factory->proxy->username, "bob");
  EXPECT_EQ(factory->proxy->password, "pw");
  // The caller's struct must have lost its password once Initialize has handed the proxy on, so
  // one ProxyConfig serves one manager and cannot be reused for a second.
  EXPECT_TRUE(proxy->password.empty());
  EXPECT_TRUE(factory->runner);
  EXPECT_EQ(factory->flags, std::make_pair(false, false));
}

TEST(AwsClusterManagerTest, MakesItsOwnEventDriverWhenGivenNone) {
  auto params = MakeParams(KeyCredentials());
  params.event_driver = nullptr;
  AwsClusterManager manager(std::move(params));
  ASSERT_TRUE(manager.event_driver());
  // The 2 has to come from the manager's own default: the driver that MakeParams made was dropped
  // above, so its 2 cannot be what is read here.
  EXPECT_EQ(manager.event_driver()->MaxConcurrency().first, 2);
}

// Start and stop report what the test scripts, in order.
class ScriptedManager : public AwsClusterManager {
 public:
  using AwsClusterManager::AwsClusterManager;
  std::vector<std::string> calls;
  ErrorProto::Type stop_result = ErrorProto::kNoError;
  ErrorProto::Type start_result = ErrorProto::kNoError;

 protected:
  // Replaces the hook through which stack starts and stops go, so the real RestartCloudCluster
  // runs on top of it and decides the order and the outcome.
  void StartOrStopCluster(bool start, const CloudClusterInfo* info, ProgressCb progress_reporter,
                          DoneCb done_cb) override {
    // Logged before done_cb runs: a restart that begins the start from within the stop's callback
    // would otherwise list the start first.
    calls.push_back(std::string(start ? "start " : "stop ") + info->name());
    progress_reporter(start ? "starting" : "stopping");
    done_cb(Error(start ? start_result : stop_result, ""));
  }
};

// The rows fix three rules: a clean stop is followed by a start, an error of the start is the
// result of the restart, and a failed stop ends the restart with no start. In the third row the
// stop gives kRetry, so calls holds only "stop c1" and the result is "[kRetry]: ", with nothing
// after the colon because the detail is empty.
TEST(AwsClusterManagerTest, RestartStopsThenStarts) {
  struct Case {
    ErrorProto::Type stop, start;
    std::vector<std::string> calls;
    std::string result;
  } cases[] = {
      {ErrorProto::kNoError, ErrorProto::kNoError, {"stop c1", "start c1"}, "kNoError"},
      {ErrorProto::kNoError, ErrorProto::kTimeout, {"stop c1", "start c1"}, "[kTimeout]: "},
      {ErrorProto::kRetry, ErrorProto::kNoError, {"stop c1"}, "[kRetry]: "},
  };
  CloudClusterInfo info;
  info.set_name("c1");
  for (const Case& c : cases) {
    ScriptedManager manager(MakeParams(KeyCredentials()));
    manager.stop_result = c.stop;
    manager.start_result = c.start;
    std::vector<std::string> results, progress;
    manager.RestartCloudCluster(
        &info, [&](std::string p) { progress.push_back(p); },
        [&](Error e) { results.push_back(e.ToString()); });
    EXPECT_EQ(manager.calls, c.calls);
    // Comparing the whole vector also proves that done_cb ran exactly once, not once for the stop
    // and once for the start.
    EXPECT_EQ(results, std::vector<std::string>{c.result});
    // The fake reports progress once per call, so two reports after a full restart show that the
    // reporter still works for the second half.
    EXPECT_EQ(progress.size(), c.calls.size());
  }
}

// The flag is read right after the call, so what is pinned down is that no callback has come by
// the time the method returns. A caller must not block on this callback.
TEST(AwsClusterManagerTest, RefreshAccessTokenNeverCallsBack) {
  AwsClusterManager manager(MakeParams(KeyCredentials()));
  bool called = false;
  manager.RefreshAccessToken([&](Error) { called = true; });
  EXPECT_FALSE(called);
}

// The expected texts are regular expressions matched against the error output of the dying
// process, hence the escaped brackets and bars. The constructor checks in a fixed order, so each
// row fills in what earlier checks want and breaks the one that is to fire. In the fifth row
// agency is set but empty: it passes the has_agency() half of the condition and fails the empty()
// half.
TEST(AwsClusterManagerDeathTest, RefusesBrokenCredentialsAndCallbacks) {
  struct Case {
    std::string creds;  // text form of the credentials
    std::string fatal;
  } cases[] = {
      {"", "Check failed: cloud_credentials->has_aws_credentials\\(\\) "},
      {"aws_credentials {}",
       "Check failed: aws_credentials.has_access_key_id\\(\\) \\|\\| "
       "aws_credentials.has_iam_role_arn\\(\\) \\|\\| aws_credentials.has_c2s_server_cap_info\\(\\) "},
      {"aws_credentials { access_key_id: 'a' }",
       "Check failed: aws_credentials.has_secret_access_key\\(\\) "},
      {"aws_credentials { c2s_server_cap_info { agency: 'a' mission: 'm' role: 'r' base_url: 'u' } }",
       "Check failed: c2s_server_cap_info.has_decrypted_password\\(\\) "},
      {"aws_credentials { c2s_server_cap_info { agency: '' mission: 'm' role: 'r' base_url: 'u' decrypted_password: 'p' "
       "server_ca_certificate: 'ca' client_certificate: 'cc' client_private_key: 'k' } }",
       "Check failed: c2s_server_cap_info.has_agency\\(\\) && !c2s_server_cap_info.agency\\(\\).empty\\(\\) "},
      {"aws_credentials { c2s_server_cap_info { agency: 'a' mission: 'm' role: 'r' base_url: 'u' decrypted_password: 'p' "
       "server_ca_certificate: 'ca' client_certificate: 'cc' client_private_key: '' } }",
       "client_private_key\\(\\).empty\\(\\) "},
  };
  for (const Case& c : cases) {
    auto creds = std::make_shared<Credentials>();
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.creds, creds.get()));
    // The constructor runs in a child process, so its death leaves this one alive for the next
    // row. The credentials text is printed on failure to tell which row went wrong.
    EXPECT_DEATH(AwsClusterManager manager(MakeParams(creds)), c.fatal) << c.creds;
  }
  auto creds = std::make_shared<Credentials>();
  creds->mutable_aws_credentials()->set_iam_role_arn("arn:role");
  // A role ARN without any key is enough for the constructor, so this manager is built in the
  // test's own process and serves the callback checks that follow.
  AwsClusterManager manager(MakeParams(creds));
  CloudClusterInfo info;
  EXPECT_DEATH(manager.RefreshAccessToken(nullptr), "Check failed: done_cb ");
  EXPECT_DEATH(manager.StartupCloudCluster(&info, nullptr, [](Error) {}),
               "Check failed: progress_reporter ");
  // Every operation over a cluster description wants both callbacks.
  using InfoCall = void (AwsClusterManager::*)(const CloudClusterInfo*, AwsClusterManager::ProgressCb,
                                               AwsClusterManager::DoneCb);
  for (InfoCall call : {&AwsClusterManager::CreateCloudCluster, &AwsClusterManager::GarbageCollectCloudCluster,
                        &AwsClusterManager::CreateTarvexVMs, &AwsClusterManager::DeleteTarvexVMs}) {
    // Each of the two calls leaves out one callback and gives the other, so the message shows
    // which of the checks fired.
    EXPECT_DEATH((manager.*call)(&info, [](std::string) {}, nullptr), "Check failed: done_cb ");
    EXPECT_DEATH((manager.*call)(&info, nullptr, [](Error) {}), "Check failed: progress_reporter ");
  }
  // No factory in the component context: the unset slot throws.
  EXPECT_THROW(manager.Initialize([](Error) {}), std::bad_function_call);
}

// The operation context outlives its factory here. Its op_id_func must notice that the factory is
// gone and leave the output alone, instead of using the freed issuer.
TEST(ConnectorContextFactoryTest, OperationIdsStopWithTheFactory) {
  auto factory = std::make_unique<ConnectorContextFactory>(std::make_shared<ComponentContext>());
  misc::BaseOp::Context::Ptr context = factory->NewBaseOpContext();
  // A context straight from the factory has no closure runner; the one a manager offers does, as
  // OperationContextIssuesIds checks.
  EXPECT_FALSE(context->closure_runner);
  EXPECT_EQ(context->op_name_prefix, "PellixCloudConnector");
  int64_t first = -1, second = -1;
  context->op_id_func(true, &first);
  context->op_id_func(true, &second);
  EXPECT_GE(first, 0);
  EXPECT_NE(first, second);
  factory.reset();
  // Serves as the mark for "not written": the first id is checked to be 0 or above, so -1 after
  // the call means that no id was issued.
  int64_t after = -1;
  context->op_id_func(true, &after);
  EXPECT_EQ(after, -1);
}

// Keeps the parameters it is asked to build a context from.
class RecordingConnector : public AwsConnector {
 public:
  void NewConnectorContext(NewConnectorContextParams params,
                           NewConnectorContextDoneCb done_cb) override {
    seen.push_back(std::move(params));
    // A null context without an error is enough, because the callback the test passes ignores both
    // arguments.
    done_cb(nullptr, Error(ErrorProto::kNoError, ""));
  }
  std::vector<NewConnectorContextParams> seen;
};

// The rows trace how proxy fields depend on each other. Without a host the port 80, the user and
// the password are all dropped and the port becomes -1; with a host but no user the password "p"
// is dropped; only host and user together let all four through.
TEST(ConnectorContextFactoryTest, AwsContextParameters) {
  auto component_context = std::make_shared<ComponentContext>();
  auto connector = std::make_shared<RecordingConnector>();
  component_context->aws_connector_getter = [connector] { return connector; };
  ConnectorContextFactory factory(component_context);
  using Proxy = ConnectorContextFactory::ProxyConfig;
  struct Case {
    std::shared_ptr<Proxy> proxy;
    std::string host, user, password;
    int32_t port;
  } cases[] = {
      {nullptr, "", "", "", -1},
      {std::make_shared<Proxy>(Proxy{"", 80, "u", "p"}), "", "", "", -1},
      {std::make_shared<Proxy>(Proxy{"10.0.0.1", 3128, "", "p"}), "10.0.0.1", "", "", 3128},
      {std::make_shared<Proxy>(Proxy{"10.0.0.1", 3128, "u", "p"}), "10.0.0.1", "u", "p", 3128},
  };
  for (const Case& c : cases) {
    factory.NewConnectorContext(*KeyCredentials(), nullptr, c.proxy,
                                [](std::shared_ptr<ConnectorContext>, Error) {}, false, true);
    // Stops the test before back() is called on an empty vector, which would be undefined.
    ASSERT_FALSE(connector->seen.empty());
    const auto& p = connector->seen.back();
    EXPECT_EQ(p.proxy_host, c.host);
    EXPECT_EQ(p.proxy_port, c.port);
    EXPECT_EQ(p.proxy_userid, c.user);
    EXPECT_EQ(p.proxy_password, c.password);
    // The credentials given to the call were a temporary that is gone by now, so this read needs
    // parameters that own their copy.
    EXPECT_EQ(p.aws_credentials->access_key_id(), "AKID");
    EXPECT_TRUE(p.base_op_context);
    // The call passed false and true for the two flags, so a mix-up of their order would show
    // here.
    EXPECT_FALSE(p.is_managed_service);
    EXPECT_TRUE(p.use_default_credentials);
  }
}

// Unlike the bare factory context above, the manager's context must also carry a closure runner,
// and its id function must work without Initialize having been called.
TEST(AwsClusterManagerTest, OperationContextIssuesIds) {
  AwsClusterManager manager(MakeParams(KeyCredentials()));
  const misc::BaseOp::Context::Ptr& context = manager.op_context();
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->closure_runner);
  int64_t id = -1;
  context->op_id_func(true, &id);
  EXPECT_GE(id, 0);
}

TEST(AwsClusterManagerDeathTest, StartAndStopNameTheStackByTheDescription) {
  // The stack operation refuses an empty region or stack name; the
  // description's location is the region and its name the stack.
  auto params = MakeParams(KeyCredentials());
  auto factory = std::make_shared<RecordingFactory>();
  // An AWS context with real key credentials lets the call get as far as the parameter checks of
  // the stack operation, where it is meant to die.
  factory->context = std::make_shared<AwsConnectorContext>(
      "", -1, 0, nullptr,
      std::make_shared<const AwsCredentials>(params.cloud_credentials->aws_credentials()), "", -1,
      "", "", false, false);
  params.component_context->connector_factory_getter = [factory] { return factory; };
  AwsClusterManager manager(std::move(params));
  // Has to come before the calls below, since it is what gives the manager the connector context
  // they use.
  manager.Initialize([](Error) {});
  CloudClusterInfo info;
  info.set_name("c1");
  auto progress = [](std::string) {};
  EXPECT_DEATH(manager.StartupCloudCluster(&info, progress, [](Error) {}),
               "Check failed: !params_.region.empty\\(\\) ");
  // The first call had a name and no region, this one has a region and no name, so each death is
  // caused by one missing half.
  info.clear_name();
  info.set_physical_location("us-west-2");
  EXPECT_DEATH(manager.ShutdownCloudCluster(&info, progress, [](Error) {}),
               "Check failed: !params_.stack_name.empty\\(\\) ");
}

// Tells apart credentials that are present but empty, which are refused as an unsupported cloud,
// and a null pointer, which fails an earlier check. The context factory makes the same choice by
// itself and refuses empty credentials with a text of its own.
TEST(ClusterManagerFactoryDeathTest, PicksByCredentials) {
  auto params = MakeParams(KeyCredentials());
  EXPECT_TRUE(std::dynamic_pointer_cast<AwsClusterManager>(
      ClusterManagerInterface::CreatePtr(std::move(params))));
  auto creds = std::make_shared<Credentials>();
  EXPECT_DEATH(ClusterManagerInterface::CreatePtr(MakeParams(creds)),
               "Unsupported Cloud credentials: ");
  EXPECT_DEATH(ClusterManagerInterface::CreatePtr(MakeParams(nullptr)),
               "Check failed: params.cloud_credentials ");
  ConnectorContextFactory factory(std::make_shared<ComponentContext>());
  EXPECT_DEATH(factory.NewConnectorContext(Credentials(), nullptr, nullptr,
                                           [](std::shared_ptr<ConnectorContext>, Error) {}, false,
                                           false),
               "Unsupported environment type: ");
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
