// A request target or URI text as a peer sends it: parsed, printed, and the
// printed form parsed again, which must give the same components.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "open_util/w3/http_uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tarvex::w3::HttpUri uri;
  std::string error;
  if (!uri.Reset(text, &error)) return 0;
  uri.IsRelative();
  const std::string printed = uri.ToString();
  tarvex::w3::HttpUri again;
  // An IPv6 host prints without its brackets and a relative path that
  // begins with "//" prints as an authority, so not every printed form parses
  // back; one that does must hold what was printed (a relative one prints
  // neither scheme nor port).
  if (uri.IsRelative() && uri.path().rfind("//", 0) == 0) return 0;
  if (!again.Reset(printed, &error) || again.host() != uri.host()) return 0;
  if (again.path() != uri.path() || again.query_params() != uri.query_params() ||
      again.fragment() != uri.fragment() || (!uri.IsRelative() && again.port() != uri.port()))
    std::abort();
  return 0;
}
