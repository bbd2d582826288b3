/*
 * Turns a protobuf descriptor into lookup tables: field keys, enumeration handling and, for the
 * plain binding, oneof groups. InfoOf looks first at the calling thread's last table, then in a
 * shared cache under a lock, where Build fills a gap. The binding is part of the cache key, since
 * the same message can have other keys in another kind of document.
 */
#include "util/proto/info.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "util/proto/names.h"

namespace util::proto {

std::string Fold(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

namespace {

std::unique_ptr<MessageInfo> Build(const google::protobuf::Descriptor* d, tarvex::proto::Binding binding) {
  auto mi = std::make_unique<MessageInfo>();
  mi->desc = d;
  mi->record_name = RecordName(d);
  mi->binding = binding;
  mi->plain = binding == tarvex::proto::kPlainBinding;
  mi->fields.reserve(d->field_count());
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    FieldInfo fi{f, mi->plain ? f->name() : JsonKey(f), FieldName(f), "", EnumOf(f), false, IsSecret(f)};
    fi.quoted_key = "\"" + fi.json_key + "\":";
    fi.writes_names = fi.enum_desc && WritesNames(fi.enum_desc, binding);
    // real_containing_oneof leaves out the one-member oneofs protobuf makes for proto3 optional
    // fields, which stay ordinary keys.
    if (mi->plain && f->real_containing_oneof()) {
      fi.oneof = f->real_containing_oneof();
      fi.oneof_first = fi.oneof->field(0) == f;
      fi.group_key = "\"" + WordRule(fi.oneof->name()) + "\":";
      fi.alt_key = "\"" + WordRule(f->name()) + "\":";
    }
    mi->fields.push_back(std::move(fi));
  }
  // The tables point into fields, so they are filled only once it has stopped growing.
  for (const auto& f : mi->fields) {
    mi->by_number.push_back(&f);
    if (f.oneof) {
      mi->groups.emplace(Fold(WordRule(f.oneof->name())), f.oneof);
      mi->alternatives.emplace(Fold(WordRule(f.fd->name())), &f);
      continue;
    }
    mi->exact.emplace(f.json_key, &f);
    mi->folded.emplace(Fold(f.json_key), &f);  // the first declared wins
  }
  std::sort(mi->by_number.begin(), mi->by_number.end(),
            [](const FieldInfo* a, const FieldInfo* b) { return a->fd->number() < b->fd->number(); });
  return mi;
}

}  // namespace

const MessageInfo& InfoOf(const google::protobuf::Descriptor* d) { return InfoOf(d, FileBinding(d->file())); }

const MessageInfo& InfoOf(const google::protobuf::Descriptor* d, tarvex::proto::Binding document) {
  static std::mutex mu;
  static auto* cache =
      new std::map<std::pair<const google::protobuf::Descriptor*, int>, std::unique_ptr<MessageInfo>>();
  // Each thread keeps the last table it asked for; configurations nest the
  // same few messages, so most calls end here.
  thread_local const MessageInfo* last = nullptr;
  // Needs no lock: a table is neither changed nor dropped once it is cached.
  if (last && last->desc == d && last->binding == document) return *last;
  std::lock_guard<std::mutex> l(mu);
  auto& slot = (*cache)[{d, document}];
  // Runs under mu, so Build must not call InfoOf.
  if (!slot) slot = Build(d, document);
  last = slot.get();
  return *slot;
}

}  // namespace util::proto
