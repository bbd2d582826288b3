// Tab completion of the shell's line editor.
#include <algorithm>

#include "quelby/cli/context/context.h"
#include "util/utils/string_util.h"

namespace quelby::cli::context {
namespace {

using Suggestions = std::pair<std::string, std::vector<std::string>>;

// The compare stops at the end of s, so an s shorter than p is unequal, and an empty p matches
// whatever s holds.
bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

std::string DropOneTrailingBlank(const std::string& line) {
  return !line.empty() && line.back() == ' ' ? line.substr(0, line.size() - 1) : line;
}

// The text after the last blank, trimmed.
std::string LastWord(const std::string& line) {
  size_t sp = line.rfind(' ');
  return util::utils::TrimSpace(sp == std::string::npos ? line : line.substr(sp + 1));
}

// Callers pass the word that ends the line, so the search from the right cuts that word and not an
// equal text before it: in "cluster c" it finds the c at 8, not the one at 0, and leaves "cluster
// ".
std::string UpToLastOccurrence(const std::string& line, const std::string& word) {
  size_t at = line.rfind(word);
  return at == std::string::npos ? line : line.substr(0, at);
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Resolves in two steps, alias to full name and full name to entity, and an alias whose entity is
// gone gives null. Hidden is not looked at, so a hidden entity typed in full still completes its
// operations. The pointer leads into the context's own map.
const Entity* FindEntity(const ClientContext& c, const std::string& word) {
  auto a = c.EntitiesNameAliasMap.find(word);
  if (a == c.EntitiesNameAliasMap.end()) return nullptr;
  auto e = c.SupportedEntities.find(a->second);
  return e == c.SupportedEntities.end() ? nullptr : &e->second;
}

// The alias map is shared by the operations of all entities, so a word can resolve there and still
// give null because this entity has no such operation.
const Operation* FindOp(const ClientContext& c, const Entity& e, const std::string& word) {
  auto a = c.OpsNameAliasMap.find(word);
  if (a == c.OpsNameAliasMap.end()) return nullptr;
  auto o = e.Ops.find(a->second);
  return o == e.Ops.end() ? nullptr : &o->second;
}

}  // namespace

// After sorting, what the first and last strings share is shared by all between them, so one
// comparison is enough: node-ips and node-names stop at 5, giving "node-". The list comes back
// sorted.
std::pair<std::string, std::vector<std::string>> GetLongestCommonPrefix(std::vector<std::string> list) {
  if (list.empty()) return {"", {}};
  if (list.size() == 1) return {list[0], list};
  std::sort(list.begin(), list.end());
  const std::string& a = list.front();
  const std::string& b = list.back();
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return {a.substr(0, n), list};
}

// Returns the line to show and the candidates to list. The number of words and a trailing blank
// pick the level: entity, operation, then parameter. A blank after a word that resolves moves on
// to the next level; without it the word itself is still being completed.
std::pair<std::string, std::vector<std::string>> ClientContext::GetSuggestionsFor(const std::string& line) const {
  auto visible = [&](bool hidden) { return ShowHidden || !hidden; };
  std::vector<std::string> words = util::utils::Split(line, " ", true, true);
  bool ends_blank = !line.empty() && line.back() == ' ';

  if (words.empty()) {  // every entity
    std::vector<std::string> c;
    for (const auto& [name, e] : SupportedEntities) {
      if (!visible(e.Hidden)) continue;
      c.push_back(e.Name);
      if (!e.ShortName.empty()) c.push_back(e.ShortName);
    }
    if (c.size() == 1) return {c[0] + " ", c};
    return {"", Sorted(c)};
  }

  const Entity* e = FindEntity(*this, words[0]);
  // An unknown word followed by a blank also lands here, so "clu " is still completed to "cluster
  // ".
  if (words.size() == 1 && !(e && ends_blank)) {  // the entity word
    std::vector<std::string> c;
    for (const auto& [name, ent] : SupportedEntities) {
      if (!visible(ent.Hidden)) continue;
      if (StartsWith(ent.Name, words[0])) c.push_back(ent.Name);
      if (!ent.ShortName.empty() && StartsWith(ent.ShortName, words[0])) c.push_back(ent.ShortName);
    }
    auto [prefix, sorted] = GetLongestCommonPrefix(c);
    // The matches all begin with the typed word, so an empty prefix means there were none.
    if (prefix.empty()) return {words[0], sorted};
    if (sorted.size() == 1) return {sorted[0] + " ", sorted};
    return {prefix, sorted};
  }
  if (!e) return {line, {line}};

  if (words.size() == 1) {  // the entity's operations
    std::vector<std::string> c;
    for (const auto& [name, op] : e->Ops) {
      if (!visible(op.Hidden)) continue;
      c.push_back(op.Name);
      if (!op.ShortName.empty()) c.push_back(op.ShortName);
    }
    // The line ends in a blank here; one is dropped so that the joining blank is not doubled.
    if (c.size() == 1) return {DropOneTrailingBlank(line) + " " + c[0] + " ", c};
    return {line, Sorted(c)};
  }

  const Operation* op = FindOp(*this, *e, words[1]);
  if (words.size() == 2 && op && ends_blank) {  // the operation's parameters
    std::vector<std::string> c;
    for (const auto& [name, p] : op->Params)
      if (visible(p.Hidden)) c.push_back(p.Name);
    if (c.size() == 1) return {DropOneTrailingBlank(line) + " " + c[0] + "=", c};
    return {line, Sorted(c)};
  }

  if (words.size() == 2) {  // the operation word
    std::string last = LastWord(line);
    std::vector<std::string> c;
    for (const auto& [name, o] : e->Ops) {
      if (!visible(o.Hidden)) continue;
      if (StartsWith(o.Name, last)) c.push_back(o.Name);
      if (!o.ShortName.empty() && StartsWith(o.ShortName, last)) c.push_back(o.ShortName);
    }
    auto [prefix, sorted] = GetLongestCommonPrefix(c);
    if (prefix.empty()) return {line, sorted};
    return {UpToLastOccurrence(line, last) + prefix + (sorted.size() == 1 ? " " : ""), sorted};
  }

  if (!op) return {line, {}};
  // A parameter name.
  std::vector<std::string> names;
  for (const auto& [name, p] : op->Params)
    if (visible(p.Hidden)) names.push_back(p.Name);
  if (ends_blank) return {line, Sorted(names)};
  std::string last = LastWord(line);
  std::vector<std::string> c;
  for (const auto& n : names)
    if (StartsWith(n, last)) c.push_back(n);
  auto [prefix, sorted] = GetLongestCommonPrefix(c);
  if (prefix.empty()) return {line, sorted};
  if (sorted.size() == 1) return {UpToLastOccurrence(line, last) + sorted[0] + "=", sorted};
  // Appends what the typed part lacks: for "n" and the prefix "node-" that is "ode-". The min
  // keeps substr within its range.
  return {line + prefix.substr(std::min(last.size(), prefix.size())), sorted};
}

}  // namespace quelby::cli::context
