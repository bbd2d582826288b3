#include "quelby/cli/main/session.h"

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

#include "glog/glog.h"
#include "open_util/base/core_dumps.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/main/cli_flags.h"
#include "quelby/cli/main/command_phase.h"
#include "quelby/cli/main/terminal_io.h"
#include "quelby/cli/terminal/history.h"
#include "quelby/cli/terminal/stop_signals.h"
#include "quelby/server/utils/login.h"
#include "util/goflag/goflag.h"
#include "util/utils/cli/quelby_cli/quelby_cli.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace quelby::cli::main {
namespace {

namespace pub = server::data::public_;
namespace su = server::utils;
using adapter::QuelbyService;
using su::CommandError;
using su::ErrorCode;
using glog::Sprintf;

constexpr bool kSecure = true;

// Clean-up steps, run last-registered first on every way out.
class Cleanup {
 public:
  // Also runs while a fault unwinds the runner: a step that fails then must
  // not end the process before the others ran.
  ~Cleanup() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
      try {
        (*it)();
      } catch (const std::exception& e) {
        glog::Error("clean-up step failed: ", std::string(e.what()));
      } catch (...) {
        glog::Error("clean-up step failed");
      }
    }
  }
  void Add(std::function<void()> f) { steps_.push_back(std::move(f)); }

 private:
  std::vector<std::function<void()>> steps_;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "totp" -> "Totp": the first letter of each word in upper case.
std::string TitleCase(const std::string& s) {
  std::string out = s;
  bool start = true;
  for (char& c : out) {
    if (std::isalpha(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))) {
      if (start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      start = false;
    } else {
      start = true;
    }
  }
  return out;
}

bool Contains(const record::Slice<std::string>& list, const std::string& s) {
  for (auto& x : list)
    if (x == s) return true;
  return false;
}

bool TotpReady(const pub::User& u) { return u.MfaInfo && u.MfaInfo->IsTotpSetupDone.value_or(false); }

struct Session {
  CliFlags& f = Flags();
  std::string username;
  std::string password;
  su::HttpClient* client = nullptr;
  std::unique_ptr<QuelbyService> service;
  pub::SessionUser session_user;
};

// Returns the new session record, or nothing after a failure (messages printed).
std::optional<pub::SessionUser> VerifyCliOtpCode(Session& s, const record::Slice<std::string>& methods,
                                                 const pub::User& user) {
  const std::string& name = s.username;
  if (!s.f.otp_code->empty() && !s.f.otp_type->empty()) {
    std::string type = Lower(*s.f.otp_type);
    auto value = pub::EnumInfoFor(pub::OtpCodeType{}).ValueOf(TitleCase(type));
    if (!value) {
      Print("Invalid OTP code type. OTP code type should be Totp or Email.\n");
      return std::nullopt;
    }
    if (!Contains(methods, type)) {
      Print(Sprintf("MFA %s validation is not enabled.\n", type));
      return std::nullopt;
    }
    if (type == "totp" && !TotpReady(user)) {
      Print("The user has not setup Time-base One-time Password (TOTP). Please finish the TOTP setup via UI.\n");
      return std::nullopt;
    }
    glog::Info("Sending verify OTP code request in non-interactive mode.");
    pub::VerifyOtpCodeParams p;
    p.OtpCode = *s.f.otp_code;
    p.OtpType = static_cast<pub::OtpCodeType>(*value);
    auto [rec, err] = s.service->VerifyOtpCode(p);
    if (err) {
      Print(Sprintf("Verify OTP code error: %s\n", err->Message));
      return std::nullopt;
    }
    return rec ? *rec : pub::SessionUser();
  }
  Print("Please enter OTP code and OTP type (if needed).\n");
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string type, line, err;
    if (methods.size() == 1) {
      type = methods[0];
    } else {
      Print(Sprintf(" '%s' OTP type (Email or Totp): ", name));
      if (!ReadInputLine(&line, &err)) {
        Print(Sprintf("Read error: %s\n", err));
        return std::nullopt;
      }
      type = Lower(util::utils::TrimSpace(line));
    }
    if (type == "email") {
      Print("Do you want to send the OTP code to the email now? (Y/N): ");
      if (!ReadInputLine(&line, &err)) {
        Print(Sprintf("Read error: %s\n", err));
        return std::nullopt;
      }
      std::string answer = Lower(util::utils::TrimSpace(line));
      if (answer != "y" && answer != "n") {
        Print("Read error: invalid input. \n");
        continue;
      }
      if (answer == "y") {
        if (auto e = s.service->SendEmailOtp()) {
          Print(Sprintf("Error while sending email OTP to the user: %s.\n", e->Message));
          continue;
        }
      }
    }
    if (type == "totp" && !TotpReady(user)) {
      Print("The user has not setup Time-base One-time Password (TOTP). Please finish the TOTP setup via UI.\n");
      return std::nullopt;
    }
    auto value = pub::EnumInfoFor(pub::OtpCodeType{}).ValueOf(TitleCase(type));
    if (!value) {
      Print("Invalid OTP code type. OTP code type should be Totp or Email.\n");
      continue;
    }
    Print(Sprintf(" '%s' %s OTP code: ", name, type));
    if (!ReadInputLine(&line, &err)) {
      Print(Sprintf("Read error: %s\n", err));
      return std::nullopt;
    }
    glog::Info("Sending verify OTP code request in interactive mode.");
    pub::VerifyOtpCodeParams p;
    p.OtpCode = util::utils::TrimSpace(line);
    p.OtpType = static_cast<pub::OtpCodeType>(*value);
    auto [rec, verr] = s.service->VerifyOtpCode(p);
    if (verr) {
      Print(Sprintf("Verify OTP code error: %s\n", verr->Message));
      continue;
    }
    glog::Info("Verify OTP code successful.");
    return rec ? *rec : pub::SessionUser();
  }
  return std::nullopt;
}

int SendPasswordChange(Session& s, pub::User user, const std::string& new_password) {
  user.UserParameters.Password = new_password;
  user.CurrentPassword = s.password;
  auto [rec, err] = s.service->UpdateUser(&user);
  if (err) {
    Print(Sprintf("Update password error: %s\n", err->Message));
    return 1;
  }
  return 0;
}

int UpdatePassword(Session& s, const pub::User& user) {
  if (!s.f.new_password->empty() && !s.f.confirm_password->empty()) {
    if (s.f.new_password->size() < 8) {
      Print("Password should be minimum of 8 characters.\n");
      return 1;
    }
    if (*s.f.confirm_password != *s.f.new_password) {
      Print("New password and Confirm password should match.\n");
      return 1;
    }
    glog::Info("Sending update password request in non-interactive mode");
    return SendPasswordChange(s, user, *s.f.new_password);
  }
  Print("Please change the password\n");
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string pw, confirm, err;
    bool ok = ReadPassword(Sprintf(" '%s' New Password: ", s.username), &pw, &err);
    Print("\n");
    if (!ok) {
      Print(Sprintf("Read Error: %s\n", err));
      return 1;
    }
    if (pw.size() < 8) {
      Print("Password should be minimum of 8 characters.\n");
      continue;
    }
    ok = ReadPassword(Sprintf(" '%s' Confirm Password: ", s.username), &confirm, &err);
    Print("\n");
    if (!ok) {
      Print(Sprintf("Read Error: %s\n", err));
      return 1;
    }
    if (confirm != pw) {
      Print("New password and Confirm password should match.\n");
      continue;
    }
    glog::Info("Sending update password request");
    if (SendPasswordChange(s, user, pw) == 0) {
      glog::Info("Update password successful");
      return 0;
    }
  }
  return 1;
}

// The login phase: 0 with the session open, else the runner's result.
int LoginPhase(Session& s, Cleanup& cleanup) {
  CliFlags& f = s.f;
  bool cert_mode = !f.cert->empty() && !f.key->empty();
  s.username = *f.username;
  s.password = *f.password;
  int counter = 0;
  su::LoginResult res;
  for (;;) {
    if (!cert_mode) {
      if ((FlagSet("password") || FlagSet("new-password") || FlagSet("confirm-password")) &&
          !*f.skip_password_prompt) {
        // The variable is no flag the user wrote: name the one it needs.
        if (PasswordFromEnvironment() && !FlagSet("new-password") && !FlagSet("confirm-password"))
          Print(Sprintf("Error: the password in %s is used only with --skip_password_prompt=true.\n",
                        std::string(util::utils::cli::quelby_cli::kPasswordEnvVar)));
        else
          Print("Error: quelby_cli password related flag options are disabled due to security concerns. Please use "
                "quelby_cli shell.\n");
        return 1;
      }
      std::string line, err;
      if (!FlagSet("username")) {
        Print(" Username: ");
        if (!ReadInputLine(&line, &err)) {
          Print(Sprintf("Error: %s\n", err));
          return 1;
        }
        s.username = util::utils::TrimSpace(line);
      }
      ++counter;
      if (!FlagSet("password") || counter > 1) {
        bool ok = ReadPassword(Sprintf(" '%s' Password: ", s.username), &line, &err);
        Print("\n");
        if (!ok) {
          Print(Sprintf("Error: %s\n", err));
          return 1;
        }
        s.password = line;
      }
    }
    res = su::Login(s.client, s.username, *f.domain, s.password, *f.server, *f.port, kSecure);
    if (res.ok) break;
    const CommandError& e = *res.error;
    if (e.MessageCode == ErrorCode::kConnectionError) {
      if (e.Message.find("certificate signed by unknown authority") != std::string::npos)
        Print(Sprintf("Unable to connect to server %s:%s. Certificate is signed by unknown authority. Use "
                      "-skip-verify-cert=true if you want to skip certificate validation.\n",
                      *f.server, *f.port));
      else
        Print(Sprintf("Unable to connect to server %s:%s.\n", *f.server, *f.port));
      return 1;
    }
    if (!cert_mode && counter < 3 && e.Message.find("Password") != std::string::npos) {
      // The next try asks for the password at the terminal: without one
      // there is no one to ask, and the refusal is the answer.
      if (!::isatty(0)) {
        Print(Sprintf("Error: Login refused: %s\n", e.Message));
        return 1;
      }
      Print(Sprintf("Login refused: %s\n", e.Message));
      continue;
    }
    Print(Sprintf("Error: %s\n", e.Message));
    return 1;
  }

  std::string err;
  if (!su::ConvertJsonResponseBody(res.body ? &*res.body : nullptr, &s.session_user, &err)) {
    Print(Sprintf("Session user unmarshalling error: %s\n", err));
    return 1;
  }
  const pub::User* user = s.session_user.User.get();
  if (!*f.allow_tenant_login && user && user->TenantId && !user->TenantId->empty()) {
    Print("Tenant user is not allowed to access quelby_cli\n");
    return 1;
  }
  su::HttpClient* client = s.client;
  std::string server = *f.server, port = *f.port;
  cleanup.Add([client, server, port] { su::Logout(client, server, port, kSecure); });

  const std::string version = su::ApiVersionsSupported()[0];
  s.service = std::make_unique<QuelbyService>(su::BuildBaseUrl(kSecure, server, port, version),
                                              su::BuildV2BaseUrl(kSecure, server, port), client);
  if (s.session_user.IsNodeInCluster.value_or(false)) {
    pub::User u = user ? *user : pub::User();
    const auto& domain = u.UserParameters.Domain;
    bool exempt = u.MfaInfo && u.MfaInfo->IsUserExemptFromMfa.value_or(false);
    bool need = (u.IsClusterMfaEnabled.value_or(false) && domain && *domain == "LOCAL") ||
                (MfaEnabledForAdUsers() && !domain && u.MfaInfo);
    if (need && !exempt) {
      auto rec = VerifyCliOtpCode(s, u.MfaMethods, u);
      if (!rec) return 1;
      s.session_user = *rec;
    }
    const pub::User* cur = s.session_user.User.get();
    if (!*f.skip_force_password_change && cur && cur->ForcePasswordChange.value_or(false)) {
      if (UpdatePassword(s, *cur) != 0) return 1;
    }
  }
  return 0;
}

}  // namespace

std::string HeaderText(const std::string& argv0) {
  char host[256] = {0};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  CliFlags& f = Flags();
  return argv0 + ", Version: " + util::utils::SwVersion() + "\n Host: " + host + ", " + "127.0.0.1" +
         "\n Cluster Server: " + *f.server + ":" + *f.port;
}

int RunSession(const std::vector<std::string>& words, const std::string& header) {
  Session s;
  CliFlags& f = s.f;
  std::unique_ptr<su::HttpClient> client;
  std::shared_ptr<terminal::History> history;
  Cleanup cleanup;  // runs before the objects above go away
  // From here on the run holds a secret (the password, or the client
  // certificate's key): no core file may keep it.
  tarvex::DisableCoreDumps();
  bool cert_mode = !f.cert->empty() && !f.key->empty();
  if (cert_mode) {
    std::string err;
    if (!su::LoadX509KeyPair(*f.cert, *f.key, &err)) {
      Print(err + "\n");
      return 1;
    }
  }
  su::HttpClientOptions opts;
  opts.skip_verify_cert = *f.skip_verify_cert;
  if (cert_mode) {
    opts.cert_file = *f.cert;
    opts.key_file = *f.key;
  }
  opts.response_header_timeout = std::chrono::seconds(goflag::SaturatedInt(*f.cli_read_timeout));
  // The whole reply too: a body trickled in byte by byte ends at the same bound.
  opts.response_timeout = opts.response_header_timeout;
  opts.max_response_bytes = *f.cli_max_response_bytes;
  // A shell command the user interrupts ends its exchanges at once.
  opts.cancelled = ShellCommandCancelled;
  client = std::make_unique<su::HttpClient>(opts);
  s.client = client.get();
  if (int rc = LoginPhase(s, cleanup); rc != 0) return rc;
  // SIGTERM/SIGHUP during the login: the session just opened is closed again.
  if (terminal::StopRequested()) return 1;

  // A one-shot command only appends its line: it neither reads the history
  // nor rewrites what a shell of the same user may save meanwhile.
  history = std::make_shared<terminal::History>(words.empty() ? terminal::NewHistory(s.username, *f.domain)
                                                               : terminal::NewAppendOnlyHistory(s.username, *f.domain));
  cleanup.Add([history] { terminal::ShutdownHistory(*history); });

  CommandPhaseContext ctx;
  ctx.words = words;
  ctx.header = header;
  ctx.username = s.username;
  ctx.domain = *f.domain;
  ctx.server = *f.server;
  ctx.output = *f.output;
  ctx.session_user = &s.session_user;
  ctx.service = s.service.get();
  ctx.history = history.get();
  ctx.add_cleanup = [&cleanup](std::function<void()> f) { cleanup.Add(std::move(f)); };
  return RunCommandPhase(ctx);
}

}  // namespace quelby::cli::main
