#include "quelby/cli/main/cli_flags.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "open_util/base/core_dumps.h"
#include "quelby/cli/commands/templates.h"
#include "util/net/http_client.h"
#include "util/goflag/goflag.h"
#include "util/record/text.h"
#include "util/utils/cli/quelby_cli/quelby_cli.h"

namespace quelby::cli::main {
namespace {
CliFlags* flags = nullptr;
bool password_from_environment = false;
}

std::string PortDefaultFromProductModel(const std::string& path) {
  std::ifstream f(path);
  if (!f) return "443";
  try {
    nlohmann::json j = nlohmann::json::parse(f);
    if (j.is_object() && j.contains("productModelName") && j["productModelName"].is_string()) {
      std::string name = j["productModelName"].get<std::string>();
      if (name == "Lanthor OnPrem on Esx" || name == "Lanthor OnPrem on Kvm") return std::to_string(25880);
    }
  } catch (const std::exception&) {
  }
  return "443";
}

CliFlags& RegisterCliFlags(const std::string& port_default) {
  if (flags) return *flags;
  flags = new CliFlags;
  CliFlags& f = *flags;
  f.username = goflag::String("username", "admin", "Valid username.");
  f.domain = goflag::String("domain", "LOCAL", "Valid domain.");
  f.password = goflag::String("password", "", "Valid password for specified username.");
  f.new_password =
      goflag::String("new-password", "", "New password to update to if user is forced to update password.");
  f.confirm_password = goflag::String("confirm-password", "", "Confirm new password.");
  f.server = goflag::String("server", "127.0.0.1", "IPv4 or IPv6 address of the remote node.");
  f.skip_verify_cert = goflag::Bool(
      "skip-verify-cert", true,
      "Skip the certificate verification step by client in case of a self-signed certificate used by the server.");
  f.port = goflag::String("port", port_default, "Default server listening port running on https.");
  f.output = goflag::String("output", "default", "Console output print format. Other possible values are: json, prettyjson.");
  f.cli_read_timeout = goflag::Int(
      "cli_read_timeout", 120,
      "Read timeout in seconds. If the server does not respond in this duration, the client request times out.");
  f.cli_max_response_bytes = goflag::Int64(
      "cli_max_response_bytes", ::tarvex::util::net::kDefaultMaxResponseBytes,
      "Largest server reply body in bytes, after decompression; a larger one fails the request.");
  f.cert = goflag::String("cert", "", "Absolute file path for the client certificate");
  f.key = goflag::String("key", "", "Absolute file path for the key file corresponding to the cert file");
  f.skip_force_password_change = goflag::Bool("skip_force_password_change", false, "Skip password change of admin user.");
  f.allow_tenant_login = goflag::Bool("allow_tenant_login", true, "allows tenant user to login via quelby_cli.");
  f.skip_password_prompt = goflag::Bool("skip_password_prompt", false,
                                        "Skip password prompt on quelby cli to allow users to use password flag.");
  f.otp_code = goflag::String("otp-code", "", "OTP code for login MFA verification.");
  f.otp_type = goflag::String("otp-type", "", "OTP type for login MFA verification: Totp or Email.");
  // Owned by the node-agent packages; defined here only when none of them did.
  if (!goflag::CommandLine().Lookup("mfa_enabled_for_AD_users"))
    goflag::Bool("mfa_enabled_for_AD_users", true, "If true, enables mfa for AD users by default");
  return f;
}

CliFlags& Flags() { return *flags; }

bool FlagSet(const std::string& name) { return goflag::CommandLine().IsSet(name); }

bool MfaEnabledForAdUsers() {
  const goflag::Flag* f = goflag::CommandLine().Lookup("mfa_enabled_for_AD_users");
  return f && f->value->String() == "true";
}

void ValidateFlags() {
  // A parent hands over the password in the environment, out of other users'
  // sight; a --password flag wins. It counts as a given password flag.
  namespace qc = util::utils::cli::quelby_cli;
  if (const char* pw = std::getenv(qc::kPasswordEnvVar)) {
    tarvex::DisableCoreDumps();  // a core would hold it
    if (!FlagSet("password")) {
      goflag::CommandLine().Set("password", pw);
      password_from_environment = true;
    }
    unsetenv(qc::kPasswordEnvVar);
  }
  // Go's strconv.Atoi: base 10, an optional sign, 64 bits.
  std::string digits = *flags->port;
  if (digits.size() > 1 && digits[0] == '+')
    digits = digits.substr(1);
  int64_t n = -1;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n, 10);
  bool ok = !digits.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size();
  if (!ok || n < 0) {
    std::cout << "Incorrect port number. Please provide a valid server port." << std::endl;
    std::exit(2);
  }
  if (*flags->cli_read_timeout <= 0) {
    std::cout << "Incorrect read timeout value specified. Please provide a positive integer value." << std::endl;
    std::exit(2);
  }
  if (*flags->cli_max_response_bytes <= 0) {
    std::cout << "Incorrect maximum response size specified. Please provide a positive integer value." << std::endl;
    std::exit(2);
  }
  // A script that asks for a format must get it, never text in its place.
  const auto& formats = commands::kOutputFormatMap();
  if (!formats.count(*flags->output)) {
    std::string names;
    for (const std::string& f : formats) names += (names.empty() ? "" : ", ") + f;
    std::cout << "Incorrect output format " << record::GoSprintf("%q", {*flags->output})
              << " specified. Please provide one of: " << names << "." << std::endl;
    std::exit(2);
  }
}

bool PasswordFromEnvironment() { return password_from_environment; }

}  // namespace quelby::cli::main
