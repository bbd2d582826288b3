// Lexical path helpers: nothing here touches the file system.

#pragma once

#include <string>

namespace tarvex {

// "C:\..." or "C:/...".
bool IsWindowsPath(const std::string& path);
bool IsValidUnixPath(const std::string& path);
// Lexically normal form without a trailing separator; "C:/a" becomes "/C/a".
std::string NormalizePath(const std::string& path);
// "/c/dir" becomes "c:\dir".
std::string MakeWindowsPathCanonical(const std::string& path);
bool HasPrefixIgnoreCase(const std::string& text, const std::string& prefix);
bool IsPathChildOfNormalized(const std::string& child, const std::string& parent,
                             bool ignore_case = false);
bool IsPathChildOf(const std::string& child, const std::string& parent,
                   bool ignore_case = false, bool already_normalized = false);
bool IsPathEqualOrChildOf(const std::string& path, const std::string& parent,
                          bool ignore_case = false,
                          bool already_normalized = false);
bool IsPathNotEqualAndNotChildOf(const std::string& path,
                                 const std::string& parent,
                                 bool ignore_case = false,
                                 bool already_normalized = false);
// Deepest directory shared by both paths.
std::string FindCommonRoot(const std::string& first, const std::string& second);
// The rest of 'path' below 'base', found byte by byte.
std::string FindRelativePath(const std::string& base, const std::string& path);
std::string GetLookupPath(const std::string& first, const std::string& second,
                          const std::string& third, const std::string& fourth);
// Whether 'text' ends with one of the comma-separated suffixes.
bool DoesSuffixMatch(const std::string& text, const std::string& suffixes);

}  // namespace tarvex
