// Which settings and arguments hold secrets, for pages and logs that show
// them: a name that looks secret (password, token, key, ...) or one a
// library marked. Any thread may call these.
#pragma once

#include <string>
#include <string_view>

namespace tarvex {

// Marks the setting 'name' as secret whatever its name.
void MarkSecretSetting(const std::string& name);
// True for a name marked secret or that looks like a secret's name.
bool IsSecretSettingName(std::string_view name);

// Shown in place of a secret value.
inline constexpr char kMaskedSecret[] = "****";

// 'arg' of a command line with its value masked when it sets a secret
// ("--password=x", "password=x"); otherwise unchanged.
std::string MaskSecretArgument(const std::string& arg);
// True for "--password" or "-password" without a value: the next argument
// is then the secret.
bool IsSecretFlagWithoutValue(const std::string& arg);
// A command line of NUL-separated arguments (/proc/<pid>/cmdline) with the
// secret values masked: "--password=x", and the argument after a bare
// "--password".
std::string MaskSecretCommandLine(const std::string& cmdline);

}  // namespace tarvex
