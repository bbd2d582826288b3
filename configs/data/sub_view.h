// The common shape of the typed views over one record list of a cluster
// configuration message: the view's own list of pointers into the message,
// and hash-map indexes rebuilt from that list after each change.
//
// Ownership: records reached through the list belong to the message. A
// record handed to a view as a unique_ptr belongs to the view until the view
// is stored back into the message (StoreInto), which then takes it over; a
// message record the view dropped is freed only at that point, so a pointer a
// caller holds stays valid while the message holds the record.
#ifndef CONFIGS_DATA_SUB_VIEW_H_
#define CONFIGS_DATA_SUB_VIEW_H_

#include <cstddef>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <google/protobuf/repeated_ptr_field.h>

namespace tarvex::configs::data {

// Key -> position in the list; a later record with the same key wins.
// Desc gives `Key` and `template <class E> static void Keys(const Rec&, E&&)`
// calling the emitter with each key of the record (none to leave it out).
template <class Desc>
struct ByPosition {
  using Key = typename Desc::Key;
  std::unordered_map<Key, size_t> map;
  template <class Rec>
  void Add(const Rec& r, size_t p) {
    Desc::Keys(r, [&](const Key& k) { map[k] = p; });
  }
};

// Key -> list of values in list order; Desc also gives `Value` and
// `static Value ValueOf(const Rec&, size_t position)`.
template <class Desc>
struct ByList {
  using Key = typename Desc::Key;
  using Value = typename Desc::Value;
  std::unordered_map<Key, std::vector<Value>> map;
  template <class Rec>
  void Add(const Rec& r, size_t p) {
    Desc::Keys(r, [&](const Key& k) { map[k].push_back(Desc::ValueOf(r, p)); });
  }
};

template <class Rec, class... Indexes>
class SubView {
 public:
  using Record = Rec;

  SubView() = default;
  explicit SubView(google::protobuf::RepeatedPtrField<Rec>* list) {
    if (list == nullptr) return;
    protoVec_.reserve(list->size());
    for (Rec& r : *list) protoVec_.push_back(&r);
  }
  explicit SubView(std::vector<Rec*> list) : protoVec_(std::move(list)) {}
  SubView(const SubView&) = delete;
  SubView& operator=(const SubView&) = delete;

  // The view's own list (not a copy): changing it changes the view.
  std::vector<Rec*>& ProtoVec() { return protoVec_; }
  const std::vector<Rec*>& ProtoVec() const { return protoVec_; }

  // Keeps a record that the view owns until it is stored into a message.
  Rec* Adopt(std::unique_ptr<Rec> r) {
    Rec* p = r.get();
    if (p != nullptr) owned_.push_back(std::move(r));
    return p;
  }

  // Makes the message's list the view's list: records of the message and
  // records the view owns are moved, not copied; a record of neither (or a
  // second entry of one record) is copied; absent entries are left out. The
  // message's records that the list no longer holds are freed.
  void StoreInto(google::protobuf::RepeatedPtrField<Rec>* field) {
    std::unordered_map<Rec*, std::unique_ptr<Rec>> held;
    while (!field->empty()) {
      Rec* r = field->ReleaseLast();
      held[r].reset(r);
    }
    for (auto& o : owned_) {
      Rec* p = o.get();
      held[p] = std::move(o);
    }
    owned_.clear();
    field->Reserve(static_cast<int>(protoVec_.size()));
    for (Rec* p : protoVec_) {
      if (p == nullptr) continue;
      auto it = held.find(p);
      if (it != held.end() && it->second) {
        field->AddAllocated(it->second.release());
      } else {
        field->Add()->CopyFrom(*p);
      }
    }
  }

 protected:
  // Drops every index and fills it again in one walk over the list.
  void Reindex() {
    std::apply([](auto&... idx) { (idx.map.clear(), ...); }, indexes_);
    for (size_t p = 0; p < protoVec_.size(); ++p) {
      if (protoVec_[p] == nullptr) continue;
      std::apply([&](auto&... idx) { (idx.Add(*protoVec_[p], p), ...); }, indexes_);
    }
  }

  template <class Desc>
  const auto& Map() const {
    if constexpr (HasIndex<ByPosition<Desc>>()) {
      return std::get<ByPosition<Desc>>(indexes_).map;
    } else {
      return std::get<ByList<Desc>>(indexes_).map;
    }
  }

  // The position filed under key by Desc's position index.
  template <class Desc>
  std::pair<size_t, bool> Position(const typename Desc::Key& key) const {
    const auto& m = std::get<ByPosition<Desc>>(indexes_).map;
    auto it = m.find(key);
    if (it == m.end()) return {0, false};
    return {it->second, true};
  }

  // The record filed under key; absent for an unknown key.
  template <class Desc>
  Rec* Find(const typename Desc::Key& key) const {
    auto [p, ok] = Position<Desc>(key);
    if (!ok || p >= protoVec_.size()) return nullptr;
    return protoVec_[p];
  }

  // The list filed under key (the index's own list); empty for an unknown key.
  template <class Desc>
  const std::vector<typename Desc::Value>& List(const typename Desc::Key& key) const {
    static const std::vector<typename Desc::Value> kEmpty;
    const auto& m = std::get<ByList<Desc>>(indexes_).map;
    auto it = m.find(key);
    return it == m.end() ? kEmpty : it->second;
  }
  template <class Desc>
  std::vector<typename Desc::Value>* MutableList(const typename Desc::Key& key) {
    auto& m = std::get<ByList<Desc>>(indexes_).map;
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
  }

  // Puts r at the position Desc files its key under, or appends it. The
  // caller rebuilds the indexes.
  template <class Desc>
  void ReplaceOrAppend(Rec* r) {
    bool found = false;
    typename Desc::Key key{};
    Desc::Keys(*r, [&](const typename Desc::Key& k) {
      key = k;
      found = true;
    });
    if (found) {
      auto [p, ok] = Position<Desc>(key);
      if (ok && p < protoVec_.size()) {
        protoVec_[p] = r;
        return;
      }
    }
    protoVec_.push_back(r);
  }

  // Removes the entry at position p, keeping the others in order.
  void EraseAt(size_t p) {
    if (p < protoVec_.size()) protoVec_.erase(protoVec_.begin() + static_cast<std::ptrdiff_t>(p));
  }

  std::vector<Rec*> protoVec_;

 private:
  template <class I>
  static constexpr bool HasIndex() {
    return (std::is_same_v<I, Indexes> || ...);
  }

  std::vector<std::unique_ptr<Rec>> owned_;
  std::tuple<Indexes...> indexes_;
};

// Index descriptors shared by several views.
template <class Rec>
struct IdKey {
  using Key = int64_t;
  using Value = int64_t;
  template <class E>
  static void Keys(const Rec& r, E&& emit) { emit(static_cast<int64_t>(r.id())); }
};

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_SUB_VIEW_H_
