/*
 * Builds the lookup maps of ConverterTables from constant rows and registers two boolean settings.
 * InitConverters comes first: it raises the initialised flag and registers the settings. Tables
 * always returns the same heap object, and the first call after InitConverters runs Fill on it. A
 * reference taken earlier therefore points to the same maps and sees them filled later.
 */
#include "quelby/server/converters/v2/converter_tables.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::converters::v2 {

namespace {

struct CipherRow {
  const char* name;
  uint16_t id;
  const char* cfg;
};
// Each row feeds four maps, so name, id and cfg must each be unique: a repeated id would keep only
// the last name in cipherIntToStrMap while both names still mapped to it.
constexpr CipherRow kCiphers[] = {
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", 0xC02C, "ECDHE-ECDSA-AES256-GCM-SHA384"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 0xC02B, "ECDHE-ECDSA-AES128-GCM-SHA256"},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", 0xC030, "ECDHE-RSA-AES256-GCM-SHA384"},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 0xC02F, "ECDHE-RSA-AES128-GCM-SHA256"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", 0xC00A, "ECDHE-ECDSA-AES256-SHA"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", 0xC009, "ECDHE-ECDSA-AES128-SHA"},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", 0xC014, "ECDHE-RSA-AES256-SHA"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", 0xC013, "ECDHE-RSA-AES128-SHA"},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", 0x009D, "AES256-GCM-SHA384"},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", 0x009C, "AES128-GCM-SHA256"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", 0x0035, "AES256-SHA"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", 0x002F, "AES128-SHA"},
};
constexpr const char* kWeekDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kRunStatus[] = {"Running", "Canceled", "Failed", "Succeeded", "SucceededWithWarning"};

constexpr goflag::FlagDef kFlags[] = {
    {"quelby_enable_office365_groups_subtask_progress", goflag::FlagType::kBool, "true",
     "When true, subtask level progress are included for MS Groups"},
    {"quelby_enable_office365_teams_subtask_progress", goflag::FlagType::kBool, "true",
     "When true, subtask level progress are included for MS Teams"},
};

// Allocated once and not deleted, so references handed out by Tables stay valid while static
// objects are destroyed at exit.
ConverterTables& State() {
  static auto* t = new ConverterTables();
  return *t;
}

bool initialised = false;

void Fill(ConverterTables& t) {
  for (const CipherRow& r : kCiphers) {
    t.cipherStrToIntMap[r.name] = r.id;
    t.cipherIntToStrMap[r.id] = r.name;
    t.ObjectStoreCiphersPublicToCfgMap[r.name] = r.cfg;
    t.ObjectStoreCiphersCfgToPublicMap[r.cfg] = r.name;
  }
  for (int32_t i = 0; i < 7; ++i) {
    t.WeekDayToStrMap[i] = kWeekDays[i];
    t.WeekDayToIntMap[kWeekDays[i]] = i;
  }
  // Copies, so they must follow the loop above; taken earlier they would be empty.
  t.weekDayToStrMap = t.WeekDayToStrMap;
  t.strToWeekDayMap = t.WeekDayToIntMap;
  // The position in kRunStatus is the index, so reordering the names changes the numbers:
  // SucceededWithWarning is 4.
  for (int64_t i = 0; i < 5; ++i) {
    t.statusIndexMap[kRunStatus[i]] = i;
    t.indexStatusMap[i] = kRunStatus[i];
  }
  t.Office365EndpointMap = {
      {"Default", "https://outlook.office365.com/EWS/Exchange.asmx"},
      {"China", "https://partner.outlook.cn/EWS/Exchange.asmx"},
      {"Germany", "https://outlook.office.de/EWS/Exchange.asmx"},
      {"UsDoD", "https://outlook.office365.us/EWS/Exchange.asmx"},
      {"UsGccHigh", "https://outlook.office365.us/EWS/Exchange.asmx"},
  };
}

}  // namespace

const ConverterTables& Tables() {
  // Empty until InitConverters; filled on the first read after it.
  if (initialised) {
    // A function-local static is initialised once even with concurrent callers, so Fill runs a
    // single time.
    static const bool filled = (Fill(State()), true);
    (void)filled;
  }
  return State();
}

void InitConverters() {
  if (initialised) return;
  initialised = true;
  goflag::RegisterFlagTable(kFlags);
}

}  // namespace quelby::server::converters::v2
