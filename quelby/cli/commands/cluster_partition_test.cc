// The partition lookup by name over a client that answers a fixed list.
#include "quelby/cli/commands/cluster_partition.h"

#include <gtest/gtest.h>

#include "quelby/cli/adapter/quelby_service.h"

namespace quelby::cli::commands {
namespace {

namespace pub = server::data::public_;

class ListingClient : public adapter::UnimplementedQuelbyServicer {
 public:
  adapter::ListResult<pub::ClusterPartition> ListClusterPartitions(const pub::ClusterPartitionsParams& p) override {
    asked = p;
    return {answer, err};
  }
  record::Slice<pub::ClusterPartition> answer;
  server::utils::MaybeError err;
  pub::ClusterPartitionsParams asked;
};

pub::ClusterPartition Partition(int64_t id, const std::string& name) {
  pub::ClusterPartition p;
  p.Id = id;
  p.Name = name;
  return p;
}

TEST(ClusterPartitionTest, LookupByName) {
  struct Case {
    std::vector<pub::ClusterPartition> answer;
    server::utils::MaybeError err;
    std::string error;  // empty: found, id 7
  } cases[] = {
      {{Partition(7, "DefaultPartition"), Partition(8, "Other")}, std::nullopt, ""},
      {{}, std::nullopt, "Cluster Partition having name \"DefaultPartition\" does not exist."},
      // Names compare byte for byte.
      {{Partition(9, "defaultpartition")}, std::nullopt,
       "Incorrect Cluster Partition returned from the server. Requested: \"DefaultPartition\" Returned: "
       "\"defaultpartition\""},
      {{}, server::utils::MakeCommandError("forbidden", server::utils::ErrorCode::kAppError, 403), "forbidden"},
  };
  for (auto& c : cases) {
    ListingClient client;
    for (auto& p : c.answer) client.answer.push_back(p);
    client.err = c.err;
    context::ClientContext ctx;
    ctx.QuelbyService = &client;
    context::ExecutionContext ec;
    ec.Ctx = &ctx;
    auto r = getClusterPartitionByName(&ec, "DefaultPartition");
    ASSERT_EQ(client.asked.Names.size(), 1u);
    EXPECT_EQ(client.asked.Names[0], "DefaultPartition");
    EXPECT_TRUE(client.asked.Ids.empty());
    EXPECT_EQ(client.asked.IncludeMarkedForRemoval, std::optional<bool>(false));
    if (c.error.empty()) {
      ASSERT_FALSE(r.err) << r.err->Message;
      ASSERT_TRUE(r.value);
      EXPECT_EQ(r.value->Id, std::optional<int64_t>(7));
      continue;
    }
    ASSERT_TRUE(r.err);
    EXPECT_FALSE(r.value);
    EXPECT_EQ(r.err->Message, c.error);
    EXPECT_EQ(r.err->MessageCode,
              c.err ? c.err->MessageCode : server::utils::ErrorCode::kServerError);
  }
}

}  // namespace
}  // namespace quelby::cli::commands
