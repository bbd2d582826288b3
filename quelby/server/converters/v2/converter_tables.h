// Fixed lookup tables of the v2 REST converters (TLS cipher suites,
// weekdays, run status, Microsoft 365 endpoints) and their two settings.
// The settings are registered while the program starts; the tables, which a
// run seldom reads, are built on their first read.
#ifndef QUELBY_SERVER_CONVERTERS_V2_CONVERTER_TABLES_H_
#define QUELBY_SERVER_CONVERTERS_V2_CONVERTER_TABLES_H_

#include <cstdint>
#include <map>
#include <string>

namespace quelby::server::converters::v2 {

struct ConverterTables {
  std::map<std::string, uint16_t> cipherStrToIntMap;
  std::map<uint16_t, std::string> cipherIntToStrMap;
  std::map<std::string, std::string> ObjectStoreCiphersPublicToCfgMap;
  std::map<std::string, std::string> ObjectStoreCiphersCfgToPublicMap;
  std::map<int32_t, std::string> WeekDayToStrMap;
  std::map<std::string, int32_t> WeekDayToIntMap;
  std::map<int32_t, std::string> weekDayToStrMap;
  std::map<std::string, int32_t> strToWeekDayMap;
  std::map<std::string, int64_t> statusIndexMap;
  std::map<int64_t, std::string> indexStatusMap;
  std::map<std::string, std::string> Office365EndpointMap;
};
const ConverterTables& Tables();

// Registers the settings; once. Tables() is empty before it.
void InitConverters();

}  // namespace quelby::server::converters::v2

#endif  // QUELBY_SERVER_CONVERTERS_V2_CONVERTER_TABLES_H_
