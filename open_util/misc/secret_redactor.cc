/*
 * Keeps a process-wide set of strings and replaces their occurrences in a text with a fixed
 * marker. Add fills the set and Redact reads it, both under one mutex, so a string is hidden only
 * in texts redacted after it was added.
 */
#include "open_util/misc/secret_redactor.h"

#include <mutex>
#include <algorithm>
#include <set>
#include <vector>

namespace tarvex::misc {

namespace {

std::mutex mu;
std::set<std::string>* secrets() {
  // Allocated on first use and never deleted, so it stays usable while static objects are
  // destroyed at exit.
  static auto* s = new std::set<std::string>();
  return s;
}

}  // namespace

void SecretRedactor::Add(const std::string& secret) {
  if (secret.size() < 4) return;
  std::lock_guard<std::mutex> l(mu);
  secrets()->insert(secret);
}

std::string SecretRedactor::Redact(std::string text) {
  std::lock_guard<std::mutex> l(mu);
  // Longest first, so a secret that contains another is hidden whole.
  std::vector<std::string> by_length(secrets()->begin(), secrets()->end());
  std::sort(by_length.begin(), by_length.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& s : by_length) {
    for (size_t pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos)) {
      text.replace(pos, s.size(), "[hidden]");
      // Resumes after the marker, so the search never looks inside it: a hit at 5 continues at 13.
      pos += 8;  // length of the marker
    }
  }
  return text;
}

}  // namespace tarvex::misc
