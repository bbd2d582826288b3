// Flags of quelby_cli and their start-up checks.
#pragma once

#include <cstdint>
#include <string>

namespace quelby::cli::main {

struct CliFlags {
  std::string* username;
  std::string* domain;
  std::string* password;
  std::string* new_password;
  std::string* confirm_password;
  std::string* server;
  bool* skip_verify_cert;
  std::string* port;
  std::string* output;
  int64_t* cli_read_timeout;
  int64_t* cli_max_response_bytes;
  std::string* cert;
  std::string* key;
  bool* skip_force_password_change;
  bool* allow_tenant_login;
  bool* skip_password_prompt;
  std::string* otp_code;
  std::string* otp_type;
};

inline constexpr char kProductModelFile[] = "/home_tarvex_data/pellix/product_model.json";
inline constexpr char kDefaultLogDir[] = "/home/tarvex/data/logs";

// "25880" on the two on-premises management-VM models named in the file,
// else "443" (also when the file is missing or not JSON).
std::string PortDefaultFromProductModel(const std::string& path);

// Defines the flags in the process-wide set (once).
CliFlags& RegisterCliFlags(const std::string& port_default);
CliFlags& Flags();

// Whether the command line set the flag (even to its default).
bool FlagSet(const std::string& name);
// The mfa_enabled_for_AD_users flag (default true).
bool MfaEnabledForAdUsers();

// The port must be a base-10 integer that is not negative; the read time-out
// above 0; the output format one of kOutputFormatMap, exactly. Prints the
// message and exits 2 otherwise.
// Also takes the password from QUELBY_CLI_PASSWORD when --password is not given.
void ValidateFlags();
// Whether the password flag holds QUELBY_CLI_PASSWORD's value (no --password).
bool PasswordFromEnvironment();

}  // namespace quelby::cli::main
