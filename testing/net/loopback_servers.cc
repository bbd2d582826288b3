/*
 * Runs the helper script through HelperProcess and parses the one JSON line it prints into info_,
 * where ports and file names are looked up.
 */
#include "testing/net/loopback_servers.h"

#include <cstdlib>
#include <sstream>
#include <utility>

namespace tarvex::testing {

std::unique_ptr<LoopbackServers> LoopbackServers::Start(std::string* why) {
  const char* root = std::getenv("TARVEX_SOURCE_DIR");
  const std::string script = std::string(root ? root : ".") + "/testing/net/loopback_servers.py";
  std::string line;
  auto process = HelperProcess::Start("/usr/bin/python3", script, false, &line, why);
  if (!process) return nullptr;
  std::unique_ptr<LoopbackServers> s(new LoopbackServers);
  s->process_ = std::move(process);
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream is(line);
  // A script that ended without output leaves the line empty. Returning null destroys s, and its
  // HelperProcess ends the script.
  if (line.empty() || !Json::parseFromStream(b, is, &s->info_, &errors)) {
    *why = "the loopback servers did not start (openssl and python3 needed)";
    return nullptr;
  }
  return s;
}

LoopbackServers::~LoopbackServers() = default;

}  // namespace tarvex::testing
