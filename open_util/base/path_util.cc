/*
 * Turns Windows and Unix paths into one slash-separated form and answers questions about parents,
 * common roots and remainders by comparing text. IsPathChildOfNormalized is the core of the child
 * tests and expects normalized input; IsPathChildOf normalizes first unless told that this was
 * done. FindCommonRoot and FindRelativePath normalize both arguments themselves. Ignoring case
 * covers ASCII letters only.
 */
#include "open_util/base/path_util.h"

#include <boost/filesystem/path.hpp>

#include "open_util/base/string_util.h"

namespace tarvex {

namespace {

std::string LexicallyNormal(const std::string& path) {
  return boost::filesystem::path(path).lexically_normal().string();
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Independent of the locale; bytes outside A to Z, such as parts of UTF-8 characters, pass
// unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool EqualIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool IsWindowsPath(const std::string& path) {
  // The size test protects the three index reads, and means that a bare "C:" does not count.
  return path.size() > 2 && IsAsciiLetter(path[0]) && path[1] == ':' &&
         (path[2] == '/' || path[2] == '\\');
}

bool IsValidUnixPath(const std::string& path) {
  return !path.empty() && !IsWindowsPath(path) && path[0] == '/';
}

std::string NormalizePath(const std::string& path) {
  if (path.empty()) return path;
  std::string result = LexicallyNormal(path);
  if (IsWindowsPath(result)) {
    for (char& c : result) {
      if (c == '\\') c = '/';
    }
    // The letter moves onto the colon before the slash overwrites its old place; the reverse order
    // would lose it. "C:\a" has become "C:/a" by now and ends as "/C/a", with the same length.
    result[1] = result[0];
    result[0] = '/';
    if (!result.empty() && result.back() == '/') result.pop_back();
  }
  // Boost's normal form may write a trailing slash as "/.". For the root this cut leaves an empty
  // string, which the next line turns back into "/".
  if (HasSuffix(result, "/.")) result.resize(result.size() - 2);
  if (result.empty() || result == "/.." || result == "//") result = "/";
  return result;
}

std::string MakeWindowsPathCanonical(const std::string& path) {
  if (path.size() <= 1) return std::string();
  std::string result = LexicallyNormal(path);
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  // "\c\dir" becomes "c:\dir": the letter is copied forward before the colon replaces it. A path
  // that already starts with a drive letter has no leading backslash and is left alone.
  if (result.size() > 1 && result[0] == '\\' && result[1] != ':') {
    result[0] = result[1];
    result[1] = ':';
  }
  return result;
}

bool HasPrefixIgnoreCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  return EqualIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool IsPathChildOfNormalized(const std::string& child, const std::string& parent,
                             bool ignore_case) {
  // A path is not its own child. This test also keeps the index in the next line within the child.
  if (parent.size() >= child.size()) return false;
  // The prefix must end at a component boundary: "/ab" is no child of "/a", as 'b' follows the
  // prefix. The root is exempt because its own slash is the separator.
  if (parent != "/" && child[parent.size()] != '/') return false;
  return ignore_case ? HasPrefixIgnoreCase(child, parent)
                     : HasPrefix(child, parent);
}

bool IsPathChildOf(const std::string& child, const std::string& parent,
                   bool ignore_case, bool already_normalized) {
  // An empty parent is a prefix of everything, so without this each absolute path would count as
  // its child.
  if (parent.empty()) return false;
  if (already_normalized) {
    return IsPathChildOfNormalized(child, parent, ignore_case);
  }
  return IsPathChildOfNormalized(NormalizePath(child), NormalizePath(parent),
                                 ignore_case);
}

bool IsPathEqualOrChildOf(const std::string& path, const std::string& parent,
                          bool ignore_case, bool already_normalized) {
  if (ignore_case ? EqualIgnoreCase(path, parent) : path == parent) return true;
  return IsPathChildOf(path, parent, ignore_case, already_normalized);
}

bool IsPathNotEqualAndNotChildOf(const std::string& path,
                                 const std::string& parent, bool ignore_case,
                                 bool already_normalized) {
  return !IsPathEqualOrChildOf(path, parent, ignore_case, already_normalized);
}

std::string FindCommonRoot(const std::string& first, const std::string& second) {
  const std::string a = NormalizePath(first);
  const std::string b = NormalizePath(second);
  size_t i = 0;
  size_t last_separator = 0;
  // Remembers the last slash inside the shared text, the fallback when the paths part in the
  // middle of a name.
  while (i < a.size() && i < b.size() && a[i] == b[i]) {
    if (i > 0 && a[i] == '/') last_separator = i;
    ++i;
  }
  const char ca = i < a.size() ? a[i] : '\0';
  const char cb = i < b.size() ? b[i] : '\0';
  size_t common;
  // One path ended where the other has a separator, or both ended, so the whole match is a
  // directory: "/a/b" and "/a/b/c" share "/a/b". Otherwise it is cut back: "/a/bc" and "/a/bd"
  // match up to "/a/b" but share only "/a".
  if ((ca == '/' && cb == '\0') || (cb == '/' && ca == '\0') ||
      (ca == '\0' && cb == '\0')) {
    common = i;
  } else {
    common = last_separator;
  }
  const std::string prefix = a.substr(0, common);
  // "/a" and "/b" share just the leading slash, which is cut to nothing and reported as the root.
  return prefix.empty() ? "/" : prefix;
}

std::string FindRelativePath(const std::string& base, const std::string& path) {
  const std::string b = NormalizePath(base);
  const std::string p = NormalizePath(path);
  size_t i = 0;
  while (i < b.size() && i < p.size() && p[i] == b[i]) ++i;
  // The path is used up, being equal to the base or a prefix of it, so nothing remains.
  if (i >= p.size()) return std::string();
  // Drops the separator so the result is relative: "/a/b" and "/a/b/c" give "c". Below the root
  // the slash has already been matched.
  if (p[i] == '/') ++i;
  return p.substr(i);
}

std::string GetLookupPath(const std::string& first, const std::string& second,
                          const std::string& third, const std::string& fourth) {
  if (first.empty()) return "/" + second + "/" + fourth;
  return "/" + first + "/" + second + "/" + third + "/" + fourth;
}

bool DoesSuffixMatch(const std::string& text, const std::string& suffixes) {
  // An empty list matches no text, and an empty text matches no list.
  if (text.empty() || suffixes.empty()) return false;
  for (const std::string& suffix : Split(suffixes, ",", true, true)) {
    if (HasSuffix(text, suffix)) return true;
  }
  return false;
}

}  // namespace tarvex
