/*
 * These tests convert vaults with SetOldVault and compare the outcome, mostly as the JSON of the
 * whole record, so a member changed by accident fails a case just as a wrong tier does. NewVault
 * supplies the input and Converted does the call and the printing. The last test compares single
 * members instead, because it starts from credentials that are already filled in.
 */
#include "quelby/server/assemblers/old_vault.h"

#include <gtest/gtest.h>

#include "util/record/json.h"

namespace quelby::server::assemblers {
namespace {

namespace pub = data::public_;

// Config is present but holds no provider. Without the emplace, SetOldVault would leave the vault
// untouched and no conversion could be seen.
pub::Vault NewVault() {
  pub::Vault v;
  v.Config.emplace();
  return v;
}

// Takes the vault by value, so the caller's copy stays as it was and can serve as the "before"
// side. The cast lets plain numbers through, including -1.
std::string Converted(pub::Vault v, int old) {
  SetOldVault(&v, static_cast<pub::VaultType>(old));
  return record::ToJsonString(v);
}

// Target and credentials vary separately: 9 gives kS3Gov but still fills amazon, while 4, 5 and 10
// set a target and leave config as {}. desiredWalLocation is printed as null even when unset, so
// it is part of each expected string.
TEST(OldVaultTest, EachOldTypeGivesItsTargetAndTier) {
  const char* kNull = R"("desiredWalLocation":null)";
  struct {
    int old;
    std::string want;
  } cases[] = {
      {0, R"({"externalTargetType":"kGoogle","config":{"google":{"tierType":"kGoogleNearline"}},)" + std::string(kNull) + "}"},
      {6, R"({"externalTargetType":"kGoogle","config":{"google":{"tierType":"kGoogleMultiRegional"}},)" + std::string(kNull) + "}"},
      {7, R"({"externalTargetType":"kGoogle","config":{"google":{"tierType":"kGoogleColdline"}},)" + std::string(kNull) + "}"},
      {11, R"({"externalTargetType":"kGoogle","config":{"google":{"tierType":"kGoogleColdline"}},)" + std::string(kNull) + "}"},
      {1, R"({"externalTargetType":"kAmazon","config":{"amazon":{"tierType":"kAmazonGlacier"}},)" + std::string(kNull) + "}"},
      {2, R"({"externalTargetType":"kAmazon","config":{"amazon":{"tierType":"kAmazonS3Standard"}},)" + std::string(kNull) + "}"},
      {8, R"({"externalTargetType":"kAmazon","config":{"amazon":{"tierType":"kAmazonS3StandardIA"}},)" + std::string(kNull) + "}"},
      {9, R"({"externalTargetType":"kS3Gov","config":{"amazon":{"tierType":"kAmazonS3Standard"}},)" + std::string(kNull) + "}"},
      {3, R"({"externalTargetType":"kAzure","config":{"azure":{"tierType":"kAzureTierHot"}},)" + std::string(kNull) + "}"},
      {12, R"({"externalTargetType":"kAzureGovCloud","config":{"azure":{"tierType":"kAzureTierHot"}},)" + std::string(kNull) + "}"},
      {13, R"({"externalTargetType":"kAzure","config":{"azure":{"tierType":"kAzureTierArchive"}},)" + std::string(kNull) + "}"},
      {18, R"({"externalTargetType":"kOracle","config":{"oracle":{"tierType":"kOracleTierStandard"}},)" + std::string(kNull) + "}"},
      {19, R"({"externalTargetType":"kOracle","config":{"oracle":{"tierType":"kOracleTierArchive"}},)" + std::string(kNull) + "}"},
      {4, R"({"externalTargetType":"kS3Compatible","config":{},)" + std::string(kNull) + "}"},
      {5, R"({"externalTargetType":"kQStarTape","config":{},)" + std::string(kNull) + "}"},
      {10, R"({"externalTargetType":"kNAS","config":{},)" + std::string(kNull) + "}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Converted(NewVault(), c.old), c.want) << c.old;
}

// The target is preset to kNAS so that clearing it would show up as well as replacing it. The bare
// vault uses type 0, which does convert when a Config exists, so only the absent Config can
// explain the unchanged result.
TEST(OldVaultTest, OtherTypesAndVaultsWithoutConfigAreLeftAlone) {
  for (int old : {14, 15, 16, 17, 20, 21, 22, -1}) {
    pub::Vault v = NewVault();
    v.ExternalTargetType = pub::ExternalTargetType::kNAS;
    std::string before = record::ToJsonString(v);
    EXPECT_EQ(Converted(v, old), before) << old;
  }
  pub::Vault bare;
  EXPECT_EQ(Converted(bare, 0), record::ToJsonString(pub::Vault{}));
}

// Tier and target start at values that differ from the expected ones, which proves they are
// overwritten while the two key members survive.
TEST(OldVaultTest, ExistingCredentialsKeepTheirMembers) {
  pub::Vault v = NewVault();
  v.Type = pub::VaultType::kS3;  // never consulted
  auto& amazon = v.Config->Amazon.emplace();
  amazon.AccessKeyId = "AKIA";
  amazon.SecretAccessKey = "s3cret";
  amazon.TierType = pub::AmazonTierType::kAmazonS3Standard;
  v.ExternalTargetType = pub::ExternalTargetType::kS3Compatible;
  SetOldVault(&v, pub::VaultType::kGlacier);
  ASSERT_TRUE(v.Config->Amazon);
  EXPECT_EQ(v.Config->Amazon->AccessKeyId, "AKIA");
  EXPECT_EQ(v.Config->Amazon->SecretAccessKey, "s3cret");
  EXPECT_EQ(v.Config->Amazon->TierType, pub::AmazonTierType::kAmazonGlacier);
  EXPECT_EQ(v.ExternalTargetType, pub::ExternalTargetType::kAmazon);
  EXPECT_EQ(v.Type, pub::VaultType::kS3);
  EXPECT_FALSE(v.Config->Google);
}

}  // namespace
}  // namespace quelby::server::assemblers
