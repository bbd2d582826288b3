// Tab completion over a small command model: three entities, short names,
// hidden entities, operations and parameters.
#include <gtest/gtest.h>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/context/context.h"

namespace quelby::cli::context {
namespace {

using V = std::vector<std::string>;

// Indexing Params creates the entry, so each parameter's key equals its Name; those of the second
// list are also marked hidden.
Operation Op(const std::string& name, const std::string& short_name, bool hidden, V params, V hidden_params = {}) {
  Operation op;
  op.Name = name;
  op.ShortName = short_name;
  op.Hidden = hidden;
  for (auto& p : params) op.Params[p].Name = p;
  for (auto& p : hidden_params) {
    op.Params[p].Name = p;
    op.Params[p].Hidden = true;
  }
  return op;
}

// Keys the operations by full name, which is what the operation aliases of the fixture resolve to.
Entity Ent(const std::string& name, const std::string& short_name, bool hidden, std::vector<Operation> ops) {
  Entity e;
  e.Name = name;
  e.ShortName = short_name;
  e.Hidden = hidden;
  for (auto& op : ops) e.Ops[op.Name] = op;
  return e;
}

// cluster: status, create, add-nodes (add), cloud-create (hidden);
// cluster-x (hidden): go; view-box (vb): list (ls).
ClientContext Fixture(bool show_hidden) {
  ClientContext c;
  for (Entity e : {Ent("cluster", "", false,
                       {Op("status", "", false, {"verbose"}), Op("create", "", false, {"name"}),
                        Op("add-nodes", "add", false, {"node-ips", "node-names", "rack-id"}, {"debug"}),
                        Op("cloud-create", "", true, {"ips"})}),
                   Ent("cluster-x", "", true, {Op("go", "", false, {})}),
                   Ent("view-box", "vb", false, {Op("list", "ls", false, {"id"})})}) {
    // Each full name is entered as an alias of itself, because completion resolves words through
    // the alias map alone; without this entry "cluster " would not reach its operations.
    c.EntitiesNameAliasMap[e.Name] = e.Name;
    if (!e.ShortName.empty()) c.EntitiesNameAliasMap[e.ShortName] = e.Name;
    for (auto& [k, op] : e.Ops) {
      // One map serves the operations of all three entities, so a name or short name used by two
      // of them must resolve to the same key; a later entry replaces an earlier one.
      c.OpsNameAliasMap[op.Name] = k;
      if (!op.ShortName.empty()) c.OpsNameAliasMap[op.ShortName] = k;
    }
    c.SupportedEntities[e.Name] = e;
  }
  c.ShowHidden = show_hidden;
  return c;
}

// Each case gives the typed line, the line expected back and the expected candidates in sorted
// order. Trailing blanks matter on both sides: "cluster" completes the entity word, while "cluster
// " lists its operations. A parameter already given is offered again, and a word that holds a
// value, such as node-ips=1, matches no name.
TEST(SuggestionsTest, Cases) {
  struct Case {
    std::string line;
    bool show_hidden;
    std::string want_line;
    V want;
  } cases[] = {
      // Entities.
      {"", false, "", {"cluster", "vb", "view-box"}},
      {"", true, "", {"cluster", "cluster-x", "vb", "view-box"}},
      {"clu", false, "cluster ", {"cluster"}},
      {"clu", true, "cluster", {"cluster", "cluster-x"}},
      {"  clu", false, "cluster ", {"cluster"}},
      {"cluster", false, "cluster ", {"cluster"}},
      {"v", false, "v", {"vb", "view-box"}},
      {"zz", false, "zz", {}},
      // Operations: the listing after a blank, then matches of the word.
      {"cluster ", false, "cluster ", {"add", "add-nodes", "create", "status"}},
      {"cluster ", true, "cluster ", {"add", "add-nodes", "cloud-create", "create", "status"}},
      {"cluster-x ", false, "cluster-x go ", {"go"}},
      {"vb ", false, "vb ", {"list", "ls"}},
      {"cluster st", false, "cluster status ", {"status"}},
      {"cluster c", false, "cluster create ", {"create"}},
      {"cluster c", true, "cluster c", {"cloud-create", "create"}},
      {"cluster a", false, "cluster add", {"add", "add-nodes"}},
      {"cluster zz", false, "cluster zz", {}},
      {"cluster status", false, "cluster status ", {"status"}},
      // Parameters.
      {"cluster status ", false, "cluster status verbose=", {"verbose"}},
      {"cluster add-nodes ", false, "cluster add-nodes ", {"node-ips", "node-names", "rack-id"}},
      {"cluster add ", true, "cluster add ", {"debug", "node-ips", "node-names", "rack-id"}},
      {"cluster add-nodes r", false, "cluster add-nodes rack-id=", {"rack-id"}},
      {"cluster add-nodes n", false, "cluster add-nodes node-", {"node-ips", "node-names"}},
      {"cluster add-nodes node-i", false, "cluster add-nodes node-ips=", {"node-ips"}},
      {"cluster add-nodes de", false, "cluster add-nodes de", {}},
      {"cluster add-nodes de", true, "cluster add-nodes debug=", {"debug"}},
      {"cluster add-nodes node-ips=1 ", false, "cluster add-nodes node-ips=1 ", {"node-ips", "node-names", "rack-id"}},
      {"cluster add-nodes node-ips=1", false, "cluster add-nodes node-ips=1", {}},
      {"vb ls i", false, "vb ls id=", {"id"}},
      // Words that do not resolve.
      {"nope x", false, "nope x", {"nope x"}},
      {"cluster nope x", false, "cluster nope x", {}},
  };
  for (auto& c : cases) {
    // The context is built anew for each case, since ShowHidden differs between them.
    ClientContext ctx = Fixture(c.show_hidden);
    auto [line, list] = ctx.GetSuggestionsFor(c.line);
    // The quotes in the message make a trailing blank visible when a case fails.
    EXPECT_EQ(line, c.want_line) << "'" << c.line << "' hidden=" << c.show_hidden;
    EXPECT_EQ(list, c.want) << "'" << c.line << "' hidden=" << c.show_hidden;
  }
}

TEST(SuggestionsTest, SingleVisibleEntity) {
  ClientContext ctx = Fixture(false);
  // The aliases of view-box stay behind, but the listing for an empty line walks
  // SupportedEntities. With cluster-x hidden and cluster having no short name, one candidate is
  // left, so even an empty line is completed.
  ctx.SupportedEntities.erase("view-box");
  EXPECT_EQ(ctx.GetSuggestionsFor("").first, "cluster ");
}

// The last case shows the prefix ending with the shortest string: a, ab and abc share "a". The
// lists are given unsorted and must come back sorted, also when they share nothing.
TEST(SuggestionsTest, LongestCommonPrefix) {
  struct Case {
    V in;
    std::string prefix;
    V sorted;
  } cases[] = {
      {{}, "", {}},
      {{"b"}, "b", {"b"}},
      {{"node-names", "node-ips"}, "node-", {"node-ips", "node-names"}},
      {{"b", "a"}, "", {"a", "b"}},
      {{"ab", "abc", "a"}, "a", {"a", "ab", "abc"}},
  };
  for (auto& c : cases) {
    auto [prefix, sorted] = GetLongestCommonPrefix(c.in);
    EXPECT_EQ(prefix, c.prefix);
    EXPECT_EQ(sorted, c.sorted);
  }
}

}  // namespace
}  // namespace quelby::cli::context
