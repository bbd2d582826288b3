// The SQL Server protection parameters of the external API: fields, numbers,
// labels and the values an unset field reads, and how counts go on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvane/api/common/sql.pb.h"
#include "testing/base/schema_rows.h"

namespace tarvex::morvane::api::sql {
namespace {

using ::tarvex::testing::ExpectFields;
using ::tarvex::testing::MessageRows;

// The columns are field name, number, label, type and default value as text. An empty default
// means that none is declared: backup_database_volumes_only declares false and is_copy_only_full
// declares nothing, though both read false when unset. AAGBackupPreference has no rows because it
// has no fields and only gives its enumeration Type a scope.
const MessageRows kMessages[] = {
    {"tarvex.morvane.api.sql.EnvBackupParamsProto",
     {
         {"user_db_preference_type", 1, "optional", "EnvBackupParamsProto.UserDatabaseBackupPreferenceType",
          "kBackupAllDatabases"},
         {"backup_system_dbs", 2, "optional", "bool", "true"},
         {"use_aag_preferences_from_sql_server", 3, "optional", "bool", "true"},
         {"aag_backup_preference_type", 4, "optional", "AAGBackupPreference.Type", "kPrimaryReplicaOnly"},
         {"backup_database_volumes_only", 5, "optional", "bool", "false"},
         {"full_backup_type", 6, "optional", "EnvBackupParamsProto.FullBackupType", "kSqlVSSVolume"},
         {"is_copy_only_full", 7, "optional", "bool", ""},
         {"is_copy_only_log", 8, "optional", "bool", ""},
         {"enable_checksum", 9, "optional", "bool", ""},
         {"continue_after_error", 10, "optional", "bool", ""},
         {"num_dbs_per_batch", 11, "optional", "int32", "-1"},
         {"num_streams", 12, "optional", "int32", "-1"},
         {"with_clause", 13, "optional", "string", ""},
         {"log_backup_num_streams", 15, "optional", "int32", "-1"},
         {"log_backup_with_clause", 16, "optional", "string", ""},
         {"enable_incremental_backup_after_restart", 14, "optional", "bool", "true"},
         {"advanced_settings", 17, "optional", "AdvancedSettings", ""},
     }},
    {"tarvex.morvane.api.sql.AdvancedSettings",
     {
         {"missing_db_backup_status", 1, "optional", "AdvancedSettings.ErrorType", "kError"},
         {"report_all_non_autoprotect_db_errors", 2, "optional", "AdvancedSettings.ErrorType", "kError"},
         {"offline_restoring_db_backup_status", 3, "optional", "AdvancedSettings.ErrorType", "kError"},
         {"cloned_db_backup_status", 4, "optional", "AdvancedSettings.ErrorType", "kIgnore"},
         {"db_backup_if_not_online_status", 5, "optional", "AdvancedSettings.ErrorType", "kIgnore"},
         {"read_only_db_backup_status", 6, "optional", "AdvancedSettings.ErrorType", "kIgnore"},
     }},
    {"tarvex.morvane.api.sql.AAGBackupPreference", {}},
};

TEST(SqlParamsFields, NumbersLabelsTypesAndDefaults) {
  for (const MessageRows& m : kMessages) ExpectFields(m);
}

TEST(SqlParamsFields, UnsetReadsAndTheWire) {
  EnvBackupParamsProto p;
  EXPECT_EQ(p.num_streams(), -1);
  EXPECT_TRUE(p.enable_incremental_backup_after_restart());
  // Reading an absent record returns the shared default instance and does not create one in p, so
  // has_advanced_settings() stays false after this line.
  const AdvancedSettings& a = p.advanced_settings();
  EXPECT_FALSE(p.has_advanced_settings());
  // The getters follow the order of the table above: the first three default to kError, which is
  // 0, and the last three to kIgnore, which is 2.
  EXPECT_EQ((std::vector<int>{a.missing_db_backup_status(), a.report_all_non_autoprotect_db_errors(),
                              a.offline_restoring_db_backup_status(), a.cloned_db_backup_status(),
                              a.db_backup_if_not_online_status(), a.read_only_db_backup_status()}),
            (std::vector<int>{0, 0, 0, 2, 2, 2}));

  // The field tracks presence, so an explicit 0 is written out. Left out, the reader would see the
  // default of -1 instead.
  p.set_num_streams(0);
  EXPECT_EQ(p.SerializeAsString(), std::string("\x60\x00", 2));  // field 12, explicitly 0
  p.Clear();
  // Equal to the default, yet still written because it was set. The tag 0x60 is 12 * 8 + 0. A
  // negative int32 is sign-extended to 64 bits, which takes ten varint bytes, nine ff and a final
  // 01, so eleven bytes in all.
  p.set_num_streams(-1);
  EXPECT_EQ(p.SerializeAsString(), std::string("\x60\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11));
  p.Clear();
  // The setters run in the opposite order to the output. The writer goes by number: 0x70 is field
  // 14 with false, which is written because it was set, and 0x78 is field 15 with 2.
  p.set_log_backup_num_streams(2);
  p.set_enable_incremental_backup_after_restart(false);
  EXPECT_EQ(p.SerializeAsString(), std::string("\x70\x00\x78\x02", 4));  // 14 before 15
}

}  // namespace
}  // namespace tarvex::morvane::api::sql
