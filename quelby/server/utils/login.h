// The requests that open and close a session with the management service.
#pragma once

#include <optional>
#include <string>

#include "quelby/server/utils/call.h"

namespace quelby::server::utils {

struct LoginResult {
  bool ok = false;
  MaybeError error;
  std::optional<std::string> body;  // the session-user JSON
};

// POST /login with {"username","domain","password"} (an empty domain is
// "LOCAL"), header Login-Source: quelby_cli and no Content-Type.
LoginResult Login(HttpClient* client, const std::string& username, const std::string& domain,
                  const std::string& password, const std::string& host, const std::string& port, bool secure);

// POST /logout; a failure is only logged.
void Logout(HttpClient* client, const std::string& host, const std::string& port, bool secure);

// Registers the package's flags (accepted on the command line, read by nothing).
void RegisterLoginFlags();

}  // namespace quelby::server::utils
