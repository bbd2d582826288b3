// The storage-domain, vault and user-quotas entities as the registry builds
// them: operations with their short names, hidden flags and sizes, the
// secure parameters (masked in history and audit), hidden parameters and
// declared defaults.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "quelby/cli/commands/commands.h"

namespace quelby::cli::commands {
namespace {

struct OpRowWant {
  const char* entity;
  const char* op;
  const char* shortName;
  bool hidden;
  size_t params;
  size_t rules;
};

const OpRowWant kOps[] = {
    {"storage-domain", "create", "add", false, 39, 5},
    {"storage-domain", "list", "ls", false, 6, 0},
    {"storage-domain", "update", "edit", false, 29, 6},
    {"storage-domain", "add-subnet-to-whitelist", "add-st-wl", false, 9, 1},
    {"storage-domain", "remove-subnet-from-whitelist", "rm-st-wl", false, 3, 1},
    {"storage-domain", "get-subnet-whitelist", "ls-st-wl", false, 2, 1},
    {"storage-domain", "update-hidden", "edit-hidden", true, 6, 2},
    {"storage-domain", "delete", "rm", true, 2, 1},
    {"vault", "create", "add", false, 55, 0},
    {"vault", "list", "ls", false, 3, 1},
    {"vault", "update", "edit", false, 39, 2},
    {"user-quotas", "create", "add", false, 6, 4},
    {"user-quotas", "list", "", false, 8, 2},
    {"user-quotas", "update", "edit", false, 12, 3},
    {"user-quotas", "delete", "rm", false, 4, 1},
};

TEST(StorageEntitiesTableTest, EntitiesAndOperations) {
  EntityMap all = RegisterAllCommands();
  struct EntityWant {
    const char* name;
    const char* shortName;
    bool hidden;
    const char* help;
  } entities[] = {
      {"storage-domain", "sd", false, "To run any Storage Domain related operations."},
      {"view-box", "vb", true, "To run any Domain related operations."},
      {"vault", "vt", false, "To run any Vault related operations."},
      {"user-quotas", "", false, "To run any user quotas related commands."},
  };
  for (const EntityWant& e : entities) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(all.count(e.name));
    const context::Entity& got = all.at(e.name);
    EXPECT_EQ(got.ShortName, e.shortName);
    EXPECT_EQ(got.Hidden, e.hidden);
    EXPECT_EQ(got.HelpMessage, e.help);
  }
  for (const char* entity : {"storage-domain", "vault", "user-quotas"}) {
    size_t n = 0;
    for (const OpRowWant& o : kOps) n += std::string(entity) == o.entity;
    EXPECT_EQ(all.at(entity).Ops.size(), n) << entity;
  }
  for (const OpRowWant& o : kOps) {
    SCOPED_TRACE(std::string(o.entity) + " " + o.op);
    for (const char* entity : {o.entity, std::string(o.entity) == "storage-domain" ? "view-box" : o.entity}) {
      const auto& ops = all.at(entity).Ops;
      auto it = ops.find(o.op);
      ASSERT_NE(it, ops.end());
      EXPECT_EQ(it->second.ShortName, o.shortName);
      EXPECT_EQ(it->second.Hidden, o.hidden);
      EXPECT_EQ(it->second.Params.size(), o.params);
      EXPECT_EQ(it->second.Rules.size(), o.rules);
    }
  }
}

// Every secret is secure under every name of its entity and operation.
TEST(StorageEntitiesTableTest, SecureParameters) {
  std::set<std::string> got;
  for (const std::string& s : GenerateSecureParameterMap(RegisterAllCommands()))
    for (const char* prefix : {"vault ", "vt ", "storage-domain ", "sd ", "view-box ", "vb ", "user-quotas "})
      if (s.rfind(prefix, 0) == 0) got.insert(s);
  std::set<std::string> want;
  for (const char* entity : {"vault", "vt"}) {
    for (const char* op : {"create", "add"})
      for (const char* p : {"aws-secret-access-key", "aws-c2s-secret-key", "oracle-secret-access-key",
                            "azure-storage-access-key", "qstar-password", "nas-password"})
        want.insert(std::string(entity) + " " + op + " " + p);
    for (const char* op : {"update", "edit"})
      for (const char* p : {"aws-secret-access-key", "azure-storage-access-key", "qstar-password", "nas-password"})
        want.insert(std::string(entity) + " " + op + " " + p);
  }
  EXPECT_EQ(got, want);
}

TEST(StorageEntitiesTableTest, HiddenParametersAndDefaults) {
  EntityMap all = RegisterAllCommands();
  std::set<std::string> hidden;
  std::set<std::string> defaults;
  for (const char* entity : {"storage-domain", "vault", "user-quotas"})
    for (const auto& [name, op] : all.at(entity).Ops.map())
      for (const auto& [pname, p] : op.Params) {
        const std::string key = std::string(entity) + " " + name + " " + pname;
        if (p.Hidden) hidden.insert(key);
        if (!p.DefaultValue.empty()) defaults.insert(key + "=" + p.DefaultValue);
      }
  EXPECT_EQ(hidden, (std::set<std::string>{
                        "storage-domain create dedup-delay-secs",
                        "storage-domain create downtier-delay-threshold-secs",
                        "storage-domain create ec-delay-secs",
                        "storage-domain create file-sync-as-data-sync",
                        "storage-domain list include-internal",
                        "user-quotas update inherit-default-policy-from-storage-domain",
                        "user-quotas update inherit-default-policy-from-view-box",
                        "vault create type",
                        "vault list include-marked-for-removal",
                        "vault update wal-location-desired",
                    }));
  EXPECT_EQ(defaults, (std::set<std::string>{
                          "storage-domain create dedup-enabled=true",
                          "storage-domain list include-internal=false",
                          "storage-domain list include-marked-for-removal=false",
                          "storage-domain list show-stats=false",
                          "user-quotas list exclude-within-alert-threshold=false",
                          "user-quotas list include-usage=false",
                          "user-quotas list summary=false",
                          "vault create kms-server-id=0",
                          "vault create nas-share-type=NFS",
                          "vault create qstar-port=18083",
                          "vault create qstar-share-type=CIFS",
                          "vault create qstar-use-https=true",
                          "vault create s3-compatible-signature-version=2",
                          "vault create s3-compatible-use-https=true",
                          "vault list include-marked-for-removal=false",
                          "vault update kms-server-id=0",
                      }));
}

}  // namespace
}  // namespace quelby::cli::commands
