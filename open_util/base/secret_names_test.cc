/*
 * Checks which names count as secret, then how single arguments and NUL-separated command lines
 * are masked. The tables include near misses, so that widening a pattern too far fails as well as
 * narrowing it.
 */
#include "open_util/base/secret_names.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

TEST(SecretNamesTest, NamesThatLookSecret) {
  // "key_file", "keyspace" and "monkey_count" contain "key" but neither equal it nor end in
  // "_key".
  struct Case {
    const char* name;
    bool secret;
  } cases[] = {
      {"password", true},         {"cluster_password", true}, {"vault-passwd", true},
      {"api_token", true},        {"aws_secret_access_key", true}, {"aes_key", true},
      {"key", true},              {"totp_seed", true},         {"Auth_Token", true},
      {"key_file", false},        {"keyspace", false},         {"monkey_count", false},
      {"log_dir", false},         {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSecretSettingName(c.name), c.secret) << c.name;
  // Proves first that the name does not look secret, so the later match can come only from the
  // mark. Marks last for the whole process, hence a name no other case uses.
  EXPECT_FALSE(IsSecretSettingName("zentor_admin_blob"));
  MarkSecretSetting("zentor_admin_blob");
  EXPECT_TRUE(IsSecretSettingName("zentor_admin_blob"));
}

TEST(SecretNamesTest, ArgumentsKeepTheirNamesAndLoseSecretValues) {
  struct Case {
    const char* arg;
    const char* shown;
    bool value_follows;
  } cases[] = {
      {"--password=hunter2", "--password=****", false},
      {"-token=abc", "-token=****", false},
      {"password=hunter2", "password=****", false},
      {"--password", "--password", true},
      {"--log_dir=/tmp/a=b", "--log_dir=/tmp/a=b", false},
      {"plain", "plain", false},
      {"--v=2", "--v=2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskSecretArgument(c.arg), c.shown) << c.arg;
    EXPECT_EQ(IsSecretFlagWithoutValue(c.arg), c.value_follows) << c.arg;
  }
}

TEST(SecretNamesTest, CommandLinesLoseSecretValues) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs; a plain literal would end at the first one.
  EXPECT_EQ(MaskSecretCommandLine("prog\0--password\0hunter2\0--v=1\0token=abc"s),
            "prog\0--password\0****\0--v=1\0token=****"s);
  EXPECT_EQ(MaskSecretCommandLine("prog"), "prog");
  // A secret flag at the end has no value after it, so nothing is masked.
  EXPECT_EQ(MaskSecretCommandLine("prog\0--secret"s), "prog\0--secret"s);
}

}  // namespace
}  // namespace tarvex
