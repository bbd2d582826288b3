/*
 * Decides from a setting's name whether its value is secret, and masks such values in single
 * arguments and whole command lines. A name counts if it was marked at run time or matches the
 * built-in patterns. The masking functions all go through IsSecretSettingName, so a newly marked
 * name affects them at once.
 */
#include "open_util/base/secret_names.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

namespace tarvex {
namespace {

std::mutex& Mu() {
  static std::mutex* mu = new std::mutex();
  return *mu;
}
// Callers must hold Mu(). The transparent std::less<> lets a string_view be looked up without
// building a string. Neither object is destroyed, so both still work during shutdown.
std::set<std::string, std::less<>>& Marked() {
  static auto* marked = new std::set<std::string, std::less<>>();
  return *marked;
}

// Turning '-' into '_' lets "private-key" match the pattern "private_key".
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c == '-' ? '_' : std::tolower(c); });
  return out;
}

// The name of "--name=value", "-name", "name=value"; empty when 'arg' names
// nothing.
std::string_view NameOf(std::string_view arg) {
  // For "--password=x" the name starts at 2 and the '=' is at 10, which gives "password".
  size_t start = 0;
  while (start < arg.size() && arg[start] == '-') ++start;
  const size_t eq = arg.find('=', start);
  return arg.substr(start, eq == std::string_view::npos ? arg.size() - start : eq - start);
}

}  // namespace

void MarkSecretSetting(const std::string& name) {
  std::lock_guard<std::mutex> l(Mu());
  // Stored as written, so a marked name matches only in exactly this spelling and case.
  Marked().insert(name);
}

bool IsSecretSettingName(std::string_view name) {
  if (name.empty()) return false;
  {
    std::lock_guard<std::mutex> l(Mu());
    if (Marked().count(name)) return true;
  }
  const std::string n = Lower(name);
  static const char* const kParts[] = {"password", "passwd",     "passphrase", "secret",
                                       "token",    "credential", "private_key", "privatekey",
                                       "apikey",   "api_key",    "access_key",  "session_key",
                                       "auth_key", "totp"};
  for (const char* part : kParts) {
    // Matches anywhere in the name, so "max_tokens" counts as secret too.
    if (n.find(part) != std::string::npos) return true;
  }
  // "key" itself or a name ending in "_key" ("aes_key"); not "key_file".
  return n == "key" || (n.size() > 4 && n.compare(n.size() - 4, 4, "_key") == 0);
}

std::string MaskSecretArgument(const std::string& arg) {
  // Cuts at the first '=', so a value that contains '=' itself is masked whole.
  const size_t eq = arg.find('=');
  if (eq == std::string::npos || !IsSecretSettingName(NameOf(arg))) return arg;
  return arg.substr(0, eq + 1) + kMaskedSecret;
}

bool IsSecretFlagWithoutValue(const std::string& arg) {
  // The leading dash is required: a bare word "password" does not make the next argument secret.
  return arg.size() > 1 && arg[0] == '-' && arg.find('=') == std::string::npos &&
         IsSecretSettingName(NameOf(arg));
}

std::string MaskSecretCommandLine(const std::string& cmdline) {
  std::string out;
  bool next_is_secret = false;
  size_t start = 0;
  // Running while start equals the size yields a last empty argument after a trailing NUL, so the
  // separator survives in the output.
  while (start <= cmdline.size()) {
    size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    const std::string arg = cmdline.substr(start, end - start);
    if (start > 0) out += '\0';
    out += next_is_secret ? std::string(kMaskedSecret) : MaskSecretArgument(arg);
    // An argument masked as a value is not examined as a flag, even if it starts with a dash.
    next_is_secret = !next_is_secret && IsSecretFlagWithoutValue(arg);
    start = end + 1;
  }
  return out;
}

}  // namespace tarvex
