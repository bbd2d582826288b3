// Vocabulary shared by the management service's server code: entity types
// with display names, message bundles, the service's switches and a few
// fixed tables, set up once while the program starts.
#ifndef QUELBY_SERVER_COMMON_COMMON_H_
#define QUELBY_SERVER_COMMON_COMMON_H_

#include <cstdint>
#include <map>
#include <source_location>
#include <string>
#include <vector>

#include "glog/fmt.h"
#include "util/errors/error.h"

namespace quelby::server::common {

// Kinds of entity the management service manages, 0 to 103.
using EntityType = int64_t;
inline constexpr EntityType kNumEntityTypes = 104;
// The display name; a value outside 0..103 throws std::logic_error
// "Undefined entity type: %d".
std::string String(EntityType entity);

struct MessageBundle {
  std::map<std::string, std::string> messageMap;
  bool testMode = false;

  // The message of code; the code itself (and an error line attributed to
  // the caller) when the map lacks it.
  std::string getMessage(const std::string& code, std::source_location loc = std::source_location::current()) const;
  // The message formatted printf-style with args.
  std::string Sprint(const std::string& code, const std::vector<glog::FmtArg>& args,
                     std::source_location loc = std::source_location::current()) const;
};

struct CommonTables {
  std::vector<std::string> entityList;
  std::map<std::string, std::vector<int32_t>> ExtensionMap;
  std::map<std::string, bool> AllowedReferrerUrlMap;
  util::errors::Error ResourceNotFoundErr;
  std::map<std::string, bool> SupportedLocales;
  std::map<std::string, bool> supportedTokenTypes;
  std::map<std::string, MessageBundle> messageBundleCache;
};
const CommonTables& Common();

// Registers the flags; once. Common() reads empty before it and is filled
// (tables, entity list, bundle cache) on its first read after it.
void InitCommon();

}  // namespace quelby::server::common

#endif  // QUELBY_SERVER_COMMON_COMMON_H_
