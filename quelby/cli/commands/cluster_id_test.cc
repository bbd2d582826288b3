#include "quelby/cli/commands/cluster_id.h"

#include <gtest/gtest.h>

#include "quelby/cli/adapter/quelby_service.h"

namespace quelby::cli::commands {
namespace {

namespace pub = server::data::public_;

class ClusterClient : public adapter::UnimplementedQuelbyServicer {
 public:
  adapter::Result<pub::Cluster> GetClusterInfo() override {
    ++calls;
    return {answer, err};
  }
  record::Ptr<pub::Cluster> answer;
  server::utils::MaybeError err;
  int calls = 0;
};

record::Ptr<pub::Cluster> ClusterWithId(std::optional<int64_t> id) {
  record::Ptr<pub::Cluster> c;
  c.emplace();
  c->Id = id;
  return c;
}

TEST(GetClusterIdTest, GivenFetchedOrRefused) {
  struct Case {
    const char* name;
    context::ParamMap params;
    record::Ptr<pub::Cluster> answer;
    server::utils::MaybeError err;
    int64_t id;
    int calls;
    std::string error;  // empty: no error
  } cases[] = {
      // A given ID is used as it is, even 0, and nothing is asked.
      {"given", {{"cluster-id", "42"}}, ClusterWithId(7), std::nullopt, 42, 0, ""},
      {"given zero", {{"cluster-id", "0"}}, ClusterWithId(7), std::nullopt, 0, 0, ""},
      {"fetched", {}, ClusterWithId(7), std::nullopt, 7, 1, ""},
      {"client error", {}, {}, server::utils::MakeCommandError("unreachable", server::utils::ErrorCode::kConnectionError),
       -1, 1, "unreachable"},
      {"no ID in the answer", {}, ClusterWithId(std::nullopt), std::nullopt, -1, 1, "Cluster ID is nil"},
      {"null answer", {}, {}, std::nullopt, -1, 1, "Cluster ID is nil"},
  };
  for (auto& c : cases) {
    ClusterClient client;
    client.answer = c.answer;
    client.err = c.err;
    context::ClientContext ctx;
    ctx.QuelbyService = &client;
    context::ExecutionContext ec;
    ec.Ctx = &ctx;
    ec.ParamsMap = &c.params;
    auto [id, err] = getClusterId(&ec);
    EXPECT_EQ(id, c.id) << c.name;
    EXPECT_EQ(client.calls, c.calls) << c.name;
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err->Message;
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err->Message, c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace quelby::cli::commands
