#include "util/utils/cli/quelby_cli/quelby_cli.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "util/goflag/goflag.h"

namespace util::utils::cli::quelby_cli {

namespace {

std::string* const quelby_cli_file_path = goflag::String(
    "quelby_cli_file_path", kDefaultQuelbyCliPath,
    std::string("File path of the quelby_cli executable. Default: ") + kDefaultQuelbyCliPath);
std::string* const quelby_user = goflag::String("quelby_user", "admin", "Quelby user. Default: admin");
// The built-in password stays the default but is never shown in usage.
std::string* const quelby_password =
    goflag::SecretString("quelby_password", "qorvu", "Quelby password.");

bool KeyIs(const std::string& key, const char* want) {
  size_t n = std::char_traits<char>::length(want);
  if (key.size() != n) return false;
  for (size_t i = 0; i < n; i++) {
    if (std::tolower(static_cast<unsigned char>(key[i])) !=
        std::tolower(static_cast<unsigned char>(want[i])))
      return false;
  }
  return true;
}

// Last member whose key matches (the decoder keeps the last of duplicates).
const nlohmann::json* Member(const nlohmann::json& obj, const char* key) {
  const nlohmann::json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (KeyIs(it.key(), key)) found = &it.value();
  }
  return found;
}

std::string Text(const nlohmann::json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

std::string TrimSpace(const std::string& s) {
  const char* ws = " \t\n\r\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

std::vector<std::string> LocalCliArgs(const std::vector<std::string>& args) {
  std::vector<std::string> full = {"--output=prettyjson", "--username=" + *quelby_user};
  full.insert(full.end(), args.begin(), args.end());
  return full;
}

bool LocalCliRunnable(std::string* why) { return CanExecute(*quelby_cli_file_path, why); }

ExecResult LocalCliExec(const std::vector<std::string>& args, std::chrono::nanoseconds time_limit,
                        const std::string* password) {
  return Execute(*quelby_cli_file_path, LocalCliArgs(args), time_limit,
                 {std::string(kPasswordEnvVar) + "=" + (password ? *password : *quelby_password)});
}

CliError HasCliError(const std::string& output) {
  CliError none;
  if (TrimSpace(output).empty()) return none;
  const CliError wrong{true, "Wrong parameters for CLI: " + output, -1};
  nlohmann::json doc = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return wrong;
  if (doc.is_null()) return {true, "Unexpected CLI output: null", -1};
  if (doc.is_array()) {
    for (const auto& e : doc) {
      if (!e.is_object() && !e.is_null()) return wrong;
    }
    return none;
  }
  if (!doc.is_object()) return wrong;
  const nlohmann::json* message = Member(doc, "message");
  if (const nlohmann::json* code = Member(doc, "errorCode"); code && !code->is_null()) {
    bool zero = code->is_number() && code->get<double>() == 0;
    if (!zero) {
      int64_t n = -1;
      if (code->is_number_integer()) {
        n = code->get<int64_t>();
      } else if (code->is_number_unsigned()) {
        n = static_cast<int64_t>(code->get<uint64_t>());
      }
      std::string text = message && !message->is_null() ? Text(*message) : "";
      if (text.empty()) {
        if (const nlohmann::json* e = Member(doc, "error"); e && !e->is_null()) text = Text(*e);
      }
      return {true, text, n};
    }
  }
  if (const nlohmann::json* e = Member(doc, "error"); e && !e->is_null()) {
    return {true, Text(*e), -1};
  }
  return none;
}

}  // namespace util::utils::cli::quelby_cli
