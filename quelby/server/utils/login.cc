/*
 * Sends the login and logout POSTs through the shared call helpers and registers a table of flags.
 * Login serialises the credentials to JSON and hands back either the server's body or the error,
 * while Logout returns nothing. Both take the client from the caller and build their URL with
 * BuildAuthUrl, so they reach the same service when given the same host, port and secure value.
 */
#include "quelby/server/utils/login.h"

#include "glog/glog.h"
#include "util/goflag/flag_table.h"

namespace quelby::server::utils {

namespace {

constexpr goflag::FlagDef kLoginFlags[] = {
    {"allow_ui_login_alerts", goflag::FlagType::kBool, "false", "Specify whether to enable UI login alerts"},
    {"allow_ui_login_failure_alerts", goflag::FlagType::kBool, "false",
     "Specify whether to enable UI login failure alerts"},
    {"allow_user_lockout_alerts", goflag::FlagType::kBool, "true", "Specify whether to enable user lockout alerts"},
    {"max_short_name_len", goflag::FlagType::kInt, "10", "Maximum length of tenant short name"},
};

}  // namespace

void RegisterLoginFlags() { goflag::RegisterFlagTable(kLoginFlags); }

LoginResult Login(HttpClient* client, const std::string& username, const std::string& domain,
                  const std::string& password, const std::string& host, const std::string& port, bool secure) {
  LoginRequest req;
  req.Username = username;
  req.Domain = domain.empty() ? "LOCAL" : domain;
  req.Password = password;
  std::string body = record::ToJsonString(req);
  std::string url = BuildAuthUrl(secure, host, port, "/login");
  CallResult r = CallWithSetHeaders(client, url, "POST", body, {{"Login-Source", "quelby_cli"}});
  if (r.error) {
    // Only the message is logged; the error code and status reach the caller in the returned
    // error, and the body is left unset.
    glog::Infof("ErrorMessage: %s", r.error->Message);
    return {false, r.error, std::nullopt};
  }
  return {true, std::nullopt, r.body};
}

void Logout(HttpClient* client, const std::string& host, const std::string& port, bool secure) {
  auto [body, err] = Call(client, BuildAuthUrl(secure, host, port, "/logout"), "POST", "");
  if (err) glog::Infof("ErrorMessage: %s.", err->Message);
}

}  // namespace quelby::server::utils
