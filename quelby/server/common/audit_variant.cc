#include "quelby/server/common/audit_variant.h"

#include <algorithm>
#include <stdexcept>

namespace quelby::server::common {

namespace {
std::string Unknown(int64_t action) { return "Unknown Action " + std::to_string(action); }
}  // namespace

void AuditVariant::Init() {
  if (done_) return;
  done_ = true;
  for (size_t i = 0; i < actions_.size(); ++i) {
    map_[static_cast<int64_t>(i)] = actionDetail{actions_[i].word, actions_[i].verb};
  }
  for (size_t i = 0; i < entities_.size(); ++i) entityList_.push_back(EntityString(static_cast<int64_t>(i)));
  std::sort(entityList_.begin(), entityList_.end());
}

std::string AuditVariant::String(int64_t action) const {
  auto it = map_.find(action);
  return it == map_.end() ? Unknown(action) : it->second.actionWord;
}

std::string AuditVariant::LogVerb(int64_t action) const {
  auto it = map_.find(action);
  return it == map_.end() ? Unknown(action) : it->second.actionVerb;
}

std::string AuditVariant::EntityString(int64_t entity) const {
  if (entity < 0 || entity >= static_cast<int64_t>(entities_.size())) {
    throw std::logic_error("Undefined entity type: " + std::to_string(entity));
  }
  return entities_[entity];
}

}  // namespace quelby::server::common
