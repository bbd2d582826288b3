/*
 * Checks the converter tables after InitConverters: paired maps must undo one another, keys must
 * match in exact case, and a setting must be registered.
 */
#include "quelby/server/converters/v2/converter_tables.h"

#include <gtest/gtest.h>

#include "util/goflag/flag_table.h"

namespace quelby::server::converters::v2 {
namespace {

TEST(ConverterTablesTest, PairsAreInversesAndLookupsAreExact) {
  InitConverters();
  // The second call must return at the guard; it would otherwise register the same settings again.
  InitConverters();
  const ConverterTables& t = Tables();
  ASSERT_EQ(t.cipherStrToIntMap.size(), 12u);
  // Twelve entries in the reverse maps too show that no id or cfg name is shared by two rows.
  EXPECT_EQ(t.cipherIntToStrMap.size(), 12u);
  EXPECT_EQ(t.ObjectStoreCiphersCfgToPublicMap.size(), 12u);
  for (const auto& [name, id] : t.cipherStrToIntMap) {
    EXPECT_EQ(t.cipherIntToStrMap.at(id), name);
    EXPECT_EQ(t.ObjectStoreCiphersCfgToPublicMap.at(t.ObjectStoreCiphersPublicToCfgMap.at(name)), name);
  }
  EXPECT_EQ(t.cipherStrToIntMap.at("TLS_RSA_WITH_AES_128_CBC_SHA"), 0x002F);
  EXPECT_EQ(t.ObjectStoreCiphersPublicToCfgMap.at("TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"),
            "ECDHE-RSA-AES256-GCM-SHA384");
  // Lower case finds nothing, as the string keys compare byte by byte.
  EXPECT_EQ(t.cipherStrToIntMap.count("tls_rsa_with_aes_128_cbc_sha"), 0u);
  EXPECT_EQ(t.cipherIntToStrMap.count(0x1301), 0u);  // TLS_AES_128_GCM_SHA256
  for (const auto& [day, name] : t.WeekDayToStrMap) {
    EXPECT_EQ(t.WeekDayToIntMap.at(name), day);
    EXPECT_EQ(t.strToWeekDayMap.at(name), day);
    EXPECT_EQ(t.weekDayToStrMap.at(day), name);
  }
  EXPECT_EQ(t.WeekDayToStrMap.at(0), "Sunday");
  EXPECT_EQ(t.WeekDayToIntMap.count("monday"), 0u);
  for (const auto& [name, index] : t.statusIndexMap) EXPECT_EQ(t.indexStatusMap.at(index), name);
  EXPECT_EQ(t.statusIndexMap.at("SucceededWithWarning"), 4);
  EXPECT_EQ(t.Office365EndpointMap.size(), 5u);
  // Two regions share one URL, so this map has no inverse to check.
  EXPECT_EQ(t.Office365EndpointMap.at("UsDoD"), t.Office365EndpointMap.at("UsGccHigh"));
  for (const auto& [region, url] : t.Office365EndpointMap) {
    EXPECT_EQ(url.rfind("https://", 0), 0u) << region;
    // 18 is the length of /EWS/Exchange.asmx.
    EXPECT_EQ(url.substr(url.size() - 18), "/EWS/Exchange.asmx") << region;
  }
  EXPECT_TRUE(goflag::MustVar<bool>("quelby_enable_office365_teams_subtask_progress"));
}

}  // namespace
}  // namespace quelby::server::converters::v2
