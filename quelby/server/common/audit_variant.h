// The pattern shared by the service variants' audit vocabularies: a table of
// audit actions (word and verb by number) and a table of entity types with
// display names.
#ifndef QUELBY_SERVER_COMMON_AUDIT_VARIANT_H_
#define QUELBY_SERVER_COMMON_AUDIT_VARIANT_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace quelby::server::common {

struct actionDetail {
  std::string actionWord;
  std::string actionVerb;
};

struct ActionRow {
  const char* word;
  const char* verb;
};

class AuditVariant {
 public:
  // Actions are numbered from 0 in table order; so are the entity names.
  AuditVariant(std::span<const ActionRow> actions, std::span<const char* const> entityNames)
      : actions_(actions), entities_(entityNames) {}

  // Makes the action map and the sorted entity list readable; once. Before
  // it both are empty. They are built on their first read after it.
  void Init() { done_ = true; }

  // The word of an action, or "Unknown Action %d".
  std::string String(int64_t action) const;
  std::string GetActionWord(int64_t action) const { return String(action); }
  // The verb phrase of an action, or "Unknown Action %d".
  std::string LogVerb(int64_t action) const;
  // The display name of an entity type; throws std::logic_error
  // "Undefined entity type: %d" outside the table.
  std::string EntityString(int64_t entity) const;

  const std::map<int64_t, actionDetail>& auditActionMap() const { return Built().map; }
  const std::vector<std::string>& entityList() const { return Built().entityList; }

 private:
  struct Tables {
    std::map<int64_t, actionDetail> map;
    std::vector<std::string> entityList;
  };
  const Tables& Built() const;

  std::span<const ActionRow> actions_;
  std::span<const char* const> entities_;
  bool done_ = false;
  mutable std::once_flag built_;
  mutable Tables tables_;
};

}  // namespace quelby::server::common

#endif  // QUELBY_SERVER_COMMON_AUDIT_VARIANT_H_
