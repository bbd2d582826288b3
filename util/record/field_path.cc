#include "util/record/field_path.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace record {

namespace {

// Go's breadth-first walk over embedding depth: at the first depth where the
// name appears it must appear exactly once.
std::optional<FieldPath> ResolveFieldPath(const RecordInfo& info, std::string_view go_name) {
  struct Item {
    const RecordInfo* info;
    std::vector<const FieldInfo*> via;
  };
  std::vector<Item> level{{&info, {}}};
  for (int depth = 0; depth < 16 && !level.empty(); ++depth) {
    std::optional<FieldPath> found;
    int matches = 0;
    std::vector<Item> next;
    for (const Item& it : level) {
      for (const FieldInfo& f : it.info->fields) {
        if (go_name == f.go_name) {
          ++matches;
          found = FieldPath{it.via, &f};
        }
        if (!f.embedded) continue;
        const TypeInfo* et = f.type();
        if (et->kind == Kind::kPtr) et = et->elem;
        if (et->kind != Kind::kRecord) continue;
        Item deeper{et->record, it.via};
        deeper.via.push_back(&f);
        next.push_back(std::move(deeper));
      }
    }
    if (matches == 1) return found;
    if (matches > 1) return std::nullopt;
    level.swap(next);
  }
  return std::nullopt;
}

// Per record type: every name asked for, with its path (null: none). Kept
// for the process: the paths point into the types' static tables.
using FieldPathTable = std::map<std::string, std::unique_ptr<FieldPath>, std::less<>>;
std::mutex field_paths_mu;
std::unordered_map<const RecordInfo*, FieldPathTable>& FieldPaths() {
  static auto* tables = new std::unordered_map<const RecordInfo*, FieldPathTable>();
  return *tables;
}

const FieldPath* LockedFindFieldPath(const RecordInfo& info, std::string_view go_name) {
  std::lock_guard<std::mutex> lock(field_paths_mu);
  FieldPathTable& table = FieldPaths()[&info];
  auto it = table.find(go_name);
  if (it == table.end()) {
    std::optional<FieldPath> p = ResolveFieldPath(info, go_name);
    it = table.emplace(std::string(go_name), p ? std::make_unique<FieldPath>(std::move(*p)) : nullptr).first;
  }
  return it->second.get();
}

}  // namespace

const FieldPath* FindFieldPath(const RecordInfo& info, std::string_view go_name) {
  // Recent answers of this thread, checked against the path they give (a
  // path answers for its type and its field's name only), so a slot taken
  // by another name is a miss, never a wrong answer.
  struct Recent {
    const RecordInfo* info = nullptr;
    const FieldPath* path = nullptr;
  };
  thread_local Recent recent[64];
  const size_t slot =
      (reinterpret_cast<uintptr_t>(&info) >> 4 ^ go_name.size() * 31 ^
       (go_name.empty() ? 0 : static_cast<unsigned char>(go_name.front()) * 7 +
                                  static_cast<unsigned char>(go_name.back()) * 13)) % std::size(recent);
  if (recent[slot].info == &info && go_name == recent[slot].path->field->go_name) return recent[slot].path;
  const FieldPath* found = LockedFindFieldPath(info, go_name);
  if (found) recent[slot] = {&info, found};
  return found;
}

FieldRef FollowFieldPath(const FieldPath& path, const void* rec) {
  const void* cur = rec;
  for (const FieldInfo* e : path.via) {
    if (!cur) break;
    const void* v = e->get(const_cast<void*>(cur));
    const TypeInfo* et = e->type();
    cur = et->kind == Kind::kPtr ? et->deref(v) : v;
  }
  const TypeInfo* t = path.field->type();
  if (!cur) return FieldRef{path.field, t, nullptr, true};
  return FieldRef{path.field, t, path.field->get(const_cast<void*>(cur)), false};
}

// Declared in record.h, answered through the paths above.
std::optional<FieldRef> FieldByName(const RecordInfo& info, const void* rec, std::string_view go_name) {
  const FieldPath* p = FindFieldPath(info, go_name);
  if (!p) return std::nullopt;
  return FollowFieldPath(*p, rec);
}

}  // namespace record
