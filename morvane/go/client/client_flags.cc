/*
 * Defines the client's flag table and compiles the patterns that find secret and bulky fields in
 * message text. Patterns() builds its set on the first call and returns the same object from then
 * on; InitMorvaneClient() registers the flags and does not touch the patterns.
 */
#include "morvane/go/client/client_flags.h"

#include <re2/re2.h>

#include "util/goflag/flag_table.h"

namespace tarvex::morvane::go::client {

namespace {

constexpr goflag::FlagDef kFlags[] = {
    {"quelby_retry_morvane_timeout_errors", goflag::FlagType::kBool, "true", "Retry kTimeout errors from morvane"},
    {"quelby_redirect_to_master_when_recovery_in_progress", goflag::FlagType::kBool, "false",
     "Redirect to master when recovery in progress"},
};

ClientPatterns* Compile() {
  auto* p = new ClientPatterns();
  // A field's quoted value runs to the last double quote of its line.
  p->passwordRegex = std::make_unique<re2::RE2>(R"(password:".*")");
  p->privateKeyRegex = std::make_unique<re2::RE2>(R"(private_key:".*")");
  p->passphraseRegex = std::make_unique<re2::RE2>(R"(passphrase:".*")");
  p->awsSecretAccessKeyRegex = std::make_unique<re2::RE2>(R"(secret_access_key:".*")");
  // Ends at the last "> >" of the line, so a lone closing bracket gives no match.
  p->vyxDynamicRegisterRegex = std::make_unique<re2::RE2>(R"(source_arguments_map:<.*> >)");
  p->vyxDynamicBackupRegex = std::make_unique<re2::RE2>(R"(backup_job_arguments_map:<.*> >)");
  p->vyxDynamicRestoreRegex = std::make_unique<re2::RE2>(R"(restore_job_arguments_map:<.*> >)");
  return p;
}

}  // namespace

const ClientPatterns& Patterns() {
  static const ClientPatterns* p = Compile();
  return *p;
}

void InitMorvaneClient() {
  static bool done = false;
  if (done) return;
  // Set before registering, so a later call returns above and the table is registered once.
  done = true;
  goflag::RegisterFlagTable(kFlags);
}

}  // namespace tarvex::morvane::go::client
