// The lookups of one storage domain and one external target by id or name,
// over a client that answers a fixed list: what is asked, and each answer's
// outcome.
#include <gtest/gtest.h>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/vault.h"
#include "quelby/cli/commands/view_box.h"

namespace quelby::cli::commands {
namespace {

namespace pub = server::data::public_;
using server::utils::ErrorCode;
using server::utils::MakeCommandError;

class ListingClient : public adapter::UnimplementedQuelbyServicer {
 public:
  adapter::ListResult<pub::ViewBox> ListViewBoxes(const pub::QueryViewBoxParams& p) override {
    boxQuery = p;
    ++calls;
    return {boxes, err};
  }
  adapter::ListResult<pub::Vault> ListVaults(const pub::VaultQueryParameters& p) override {
    vaultQuery = p;
    ++calls;
    return {vaults, err};
  }
  record::Slice<pub::ViewBox> boxes = record::Slice<pub::ViewBox>::Empty();
  record::Slice<pub::Vault> vaults = record::Slice<pub::Vault>::Empty();
  server::utils::MaybeError err;
  pub::QueryViewBoxParams boxQuery;
  pub::VaultQueryParameters vaultQuery;
  int calls = 0;
};

struct Answer {
  int64_t id;
  std::string name;
};

struct Case {
  std::vector<Answer> answer;
  server::utils::MaybeError err;
  int64_t wantId;     // found: this id; 0: the error below
  std::string error;
};

template <class Lookup>
void RunCases(const std::vector<Case>& cases, bool boxes, Lookup lookup) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ListingClient client;
    for (const Answer& a : c.answer) {
      pub::ViewBox b;
      b.Id = a.id;
      b.CreateViewBoxParams.Name = a.name;
      client.boxes.push_back(b);
      pub::Vault v;
      v.Id = a.id;
      v.Name = a.name;
      client.vaults.push_back(v);
    }
    client.err = c.err;
    context::ClientContext ctx;
    ctx.QuelbyService = &client;
    context::ExecutionContext ec;
    ec.Ctx = &ctx;
    auto [id, err] = lookup(&ec);
    EXPECT_EQ(client.calls, 1);
    if (boxes) {
      // Only the one filter is set.
      EXPECT_FALSE(client.boxQuery.IncludeMarkedForRemoval);
      EXPECT_FALSE(client.boxQuery.FetchStats);
      EXPECT_FALSE(client.boxQuery.IncludeHidden);
      EXPECT_TRUE(client.boxQuery.ClusterPartitionIds.empty());
    } else {
      EXPECT_FALSE(client.vaultQuery.IncludeMarkedForRemoval);
      EXPECT_FALSE(client.vaultQuery.GlobalId);
    }
    if (c.wantId) {
      EXPECT_FALSE(err) << *err;
      EXPECT_EQ(id, c.wantId);
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, c.error);
  }
}

// The found id, or the error's message with its code.
template <class T>
std::pair<int64_t, std::optional<std::string>> Outcome(const Built<std::optional<T>>& r,
                                                       ErrorCode want = ErrorCode::kServerError) {
  if (r.err) {
    EXPECT_EQ(r.err->MessageCode, want);
    EXPECT_FALSE(r.value);
    return {0, r.err->Message};
  }
  EXPECT_TRUE(r.value);
  return {r.value && r.value->Id ? *r.value->Id : -1, std::nullopt};
}

const server::utils::MaybeError kForbidden = MakeCommandError("forbidden", ErrorCode::kAppError, 403);

TEST(SharedLookupsTest, ViewBoxById) {
  RunCases({{{{5, "sd1"}, {6, "sd2"}}, std::nullopt, 5, ""},
            {{}, std::nullopt, 0, "View Box having ID 5 does not exist."},
            {{{6, "sd2"}, {5, "sd1"}}, std::nullopt, 0,
             "Incorrect View Box returned from the server. Requested: 5 Returned: 6"}},
           true, [](const context::ExecutionContext* ec) {
             auto r = getViewBoxById(ec, 5);
             auto* client = static_cast<ListingClient*>(ec->Ctx->QuelbyService);
             EXPECT_EQ(client->boxQuery.Ids.size(), 1u);
             EXPECT_TRUE(client->boxQuery.Names.empty());
             return Outcome(r);
           });
  RunCases({{{}, kForbidden, 0, "forbidden"}}, true, [](const context::ExecutionContext* ec) {
    return Outcome(getViewBoxById(ec, 5), ErrorCode::kAppError);
  });
}

TEST(SharedLookupsTest, ViewBoxByName) {
  RunCases({// Several answers: only the first is checked.
            {{{5, "Sd 1"}, {6, "other"}}, std::nullopt, 5, ""},
            {{}, std::nullopt, 0, "View Box having name \"Sd 1\" does not exist."},
            {{{5, "sd 1"}}, std::nullopt, 0,
             "Incorrect View Box returned from the server. Requested: \"Sd 1\" Returned: \"sd 1\""}},
           true, [](const context::ExecutionContext* ec) {
             auto r = getViewBoxByName(ec, "Sd 1");
             auto* client = static_cast<ListingClient*>(ec->Ctx->QuelbyService);
             EXPECT_EQ(client->boxQuery.Names.size(), 1u);
             EXPECT_TRUE(client->boxQuery.Ids.empty());
             return Outcome(r);
           });
}

TEST(SharedLookupsTest, VaultByIdAndName) {
  RunCases({{{{9, "v1"}}, std::nullopt, 9, ""},
            {{}, std::nullopt, 0, "Vault having ID: 9 does not exist."},
            {{{10, "v1"}}, std::nullopt, 0, "Incorrect Vault returned from the server. Requested: 9 Returned: 10"}},
           false, [](const context::ExecutionContext* ec) {
             auto r = getVaultById(ec, 9);
             auto* client = static_cast<ListingClient*>(ec->Ctx->QuelbyService);
             EXPECT_EQ(client->vaultQuery.Id, std::optional<int64_t>(9));
             EXPECT_FALSE(client->vaultQuery.Name);
             return Outcome(r);
           });
  RunCases({{{{9, "cloud-spill-1"}}, std::nullopt, 9, ""},
            {{}, std::nullopt, 0, "Vault having name: cloud-spill-1 does not exist."},
            {{{9, "Cloud-spill-1"}}, std::nullopt, 0,
             "Incorrect Vault returned from the server. Requested: cloud-spill-1 Returned: Cloud-spill-1"}},
           false, [](const context::ExecutionContext* ec) {
             auto r = getVaultByName(ec, "cloud-spill-1");
             auto* client = static_cast<ListingClient*>(ec->Ctx->QuelbyService);
             EXPECT_EQ(client->vaultQuery.Name, std::optional<std::string>("cloud-spill-1"));
             EXPECT_FALSE(client->vaultQuery.Id);
             return Outcome(r);
           });
  RunCases({{{}, kForbidden, 0, "forbidden"}}, false, [](const context::ExecutionContext* ec) {
    return Outcome(getVaultByName(ec, "x"), ErrorCode::kAppError);
  });
}

}  // namespace
}  // namespace quelby::cli::commands
