#include "ostrel/vault/util/vault_component_context.h"

#include <gtest/gtest.h>

#include "configs/node_config.pb.h"

namespace tarvex::ostrel::vault::util {
namespace {

// A getter that returns a pointer no one dereferences, distinct per call
// site, sharing ownership with 'owner'.
template <typename T>
SharedGetter<T> Fake(const std::shared_ptr<int>& owner) {
  return [owner] { return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get())); };
}

// The members of the result that are set, in declaration order.
std::string SetMembers(const VaultComponentContext& c) {
  const std::pair<const char*, bool> members[] = {
      {"cluster_id", c.cluster_id != 0},
      {"cluster_config", bool(c.cluster_config_getter)},
      {"node_config", bool(c.node_config_getter)},
      {"control_ed", bool(c.control_ed_getter)},
      {"io_ed", bool(c.io_ed_getter)},
      {"curl_client", bool(c.curl_client_getter)},
      {"zentor_client", bool(c.zentor_client_getter)},
      {"callback_ed", bool(c.callback_ed_getter)},
      {"background_ed", bool(c.background_ed_getter)},
      {"http_server", bool(c.http_server_getter)},
      {"mem_tracer", bool(c.mem_tracer_getter)},
      {"node_id", c.node_id != 0},
      {"stats", bool(c.stats_getter)},
      {"disk_ed", bool(c.disk_ed_getter)},
      {"feature_enabler", c.feature_enabler_getter() != nullptr},
      {"service_name", !c.service_name.empty()},
      {"data_dir", !c.data_dir.empty()},
      {"timer_ed", bool(c.timer_ed_getter)},
      {"rpc_ed", bool(c.rpc_ed_getter)},
      {"metadata_ed", bool(c.metadata_ed_getter)},
  };
  std::string out;
  for (const auto& [name, set] : members) {
    if (set) out += std::string(out.empty() ? "" : " ") + name;
  }
  return out;
}

// Sets every member the host record has (requires-expressions, as the
// conversion reads them).
template <typename Host>
std::shared_ptr<Host> FullHost(const std::shared_ptr<int>& owner) {
  auto host = std::make_shared<Host>();
#define SET(member, type) \
  if constexpr (requires { host->member; }) host->member = Fake<type>(owner);
  host->cluster_id = 7;
  host->node_id = 3;
  if constexpr (requires { host->service_name; }) host->service_name = "svc";
  if constexpr (requires { host->data_dir; }) host->data_dir = "/data";
  SET(cluster_config_getter, const configs::ClusterConfig)
  SET(node_config_getter, const configs::NodeConfigProto)
  SET(feature_enabler_getter, pellix::FeatureEnabler)
  SET(control_ed_getter, thread::EventDriver)
  SET(io_ed_getter, thread::EventDriver)
  SET(curl_client_getter, ::tarvex::util::net::CurlHttpClientInterface)
  SET(zentor_client_getter, zentor::client::ClientInterface)
  SET(callback_ed_getter, thread::EventDriver)
  SET(http_server_getter, net::HttpServer)
  SET(mem_tracer_getter, misc::MemTracer)
  SET(stats_getter, stats::StatsBase)
  SET(disk_ed_getter, thread::EventDriver)
  SET(timer_ed_getter, thread::EventDriver)
  SET(rpc_ed_getter, thread::EventDriver)
  SET(metadata_ed_getter, thread::EventDriver)
#undef SET
  return host;
}

TEST(VaultComponentContextTest, MembersCopiedPerHost) {
  const auto owner = std::make_shared<int>(0);
  EXPECT_EQ(SetMembers(*ConvertOstrelToVaultComponentContext(FullHost<ComponentContext>(owner))),
            "cluster_id cluster_config node_config control_ed io_ed curl_client zentor_client "
            "callback_ed http_server mem_tracer node_id stats disk_ed feature_enabler "
            "service_name data_dir timer_ed rpc_ed metadata_ed");
  EXPECT_EQ(SetMembers(
                *ConvertFrimbleToVaultComponentContext(FullHost<frimble::ComponentContext>(owner))),
            "cluster_id cluster_config node_config control_ed io_ed curl_client zentor_client "
            "callback_ed http_server mem_tracer node_id stats disk_ed feature_enabler service_name "
            "data_dir timer_ed rpc_ed");
  EXPECT_EQ(
      SetMembers(
          *ConvertVaultProxyToVaultComponentContext(FullHost<proxy::ComponentContext>(owner))),
      "cluster_id cluster_config node_config control_ed io_ed curl_client callback_ed mem_tracer "
      "node_id feature_enabler rpc_ed");
}

TEST(VaultComponentContextTest, EmptyHostGettersKeepDefaults) {
  const auto vault = ConvertOstrelToVaultComponentContext(std::make_shared<ComponentContext>());
  // Values are copied as they are (the host's -1); getters stay empty.
  EXPECT_EQ(SetMembers(*vault), "cluster_id node_id");
  EXPECT_EQ(vault->node_id, -1);
  EXPECT_EQ(SetMembers(*ConvertVaultProxyToVaultComponentContext(
                std::make_shared<proxy::ComponentContext>())),
            "");
  EXPECT_EQ(vault->feature_enabler_getter(), nullptr);
  EXPECT_EQ(VaultComponentContext().feature_enabler_getter(), nullptr);
}

TEST(VaultComponentContextTest, GettersAreTheHostsAndStatsHoldTheHost) {
  auto host = std::make_shared<ComponentContext>();
  const auto node_config = std::make_shared<const configs::NodeConfigProto>();
  host->node_config_getter = [node_config] { return node_config; };
  const auto owner = std::make_shared<int>(0);
  host->stats_getter = Fake<stats::StatsBase>(owner);
  const std::weak_ptr<ComponentContext> weak_host = host;
  const auto vault = ConvertOstrelToVaultComponentContext(host);
  host.reset();
  EXPECT_EQ(vault->node_config_getter(), node_config);
  ASSERT_FALSE(weak_host.expired());
  EXPECT_EQ(static_cast<void*>(vault->stats_getter().get()), static_cast<void*>(owner.get()));
}

}  // namespace
}  // namespace tarvex::ostrel::vault::util
