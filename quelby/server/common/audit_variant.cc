/*
 * Lookups go through Built, which turns the constructor's spans into a map and a sorted list on
 * the first read after Init. Display names bypass it and come straight from the span.
 */
#include "quelby/server/common/audit_variant.h"

#include <algorithm>
#include <stdexcept>

namespace quelby::server::common {

namespace {
std::string Unknown(int64_t action) { return "Unknown Action " + std::to_string(action); }
}  // namespace

const AuditVariant::Tables& AuditVariant::Built() const {
  static const Tables kEmpty;
  if (!done_) return kEmpty;
  // Concurrent first readers wait here until one has filled both tables. The lambda may call
  // EntityString only because that does not go through Built, which would re-enter this call_once.
  std::call_once(built_, [this] {
    for (size_t i = 0; i < actions_.size(); ++i) {
      tables_.map[static_cast<int64_t>(i)] = actionDetail{actions_[i].word, actions_[i].verb};
    }
    for (size_t i = 0; i < entities_.size(); ++i) tables_.entityList.push_back(EntityString(static_cast<int64_t>(i)));
    std::sort(tables_.entityList.begin(), tables_.entityList.end());
  });
  return tables_;
}

std::string AuditVariant::String(int64_t action) const {
  const auto& map = Built().map;
  auto it = map.find(action);
  return it == map.end() ? Unknown(action) : it->second.actionWord;
}

std::string AuditVariant::LogVerb(int64_t action) const {
  const auto& map = Built().map;
  auto it = map.find(action);
  return it == map.end() ? Unknown(action) : it->second.actionVerb;
}

std::string AuditVariant::EntityString(int64_t entity) const {
  if (entity < 0 || entity >= static_cast<int64_t>(entities_.size())) {
    throw std::logic_error("Undefined entity type: " + std::to_string(entity));
  }
  return entities_[entity];
}

}  // namespace quelby::server::common
