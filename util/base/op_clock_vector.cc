/*
 * Keeps one (incarnation, operation) pair per constituent and moves it only forward. Both Add
 * overloads and both Parse overloads end in AddInl, where the comparison is made, so the order of
 * the input does not matter. Update chains the steps: load, expire, add the new clock, write out.
 */
#include "util/base/op_clock_vector.h"

#include "open_util/base/string_util.h"

namespace tarvex {

bool OpClockVector::Add(const OpClock& clock) {
  return AddInl(clock.constituent_id(), clock.incarnation_id(), clock.operation_id());
}

bool OpClockVector::AddInl(int64_t constituent_id, int64_t incarnation_id, int64_t operation_id) {
  // An absent constituent starts at (0, 0), and that entry stays even when the call returns false.
  // Pairs compare by incarnation first, so (6, 0) beats (5, 11).
  Clock& entry = clocks_.try_emplace(constituent_id, Clock(0, 0)).first->second;
  const Clock clock(incarnation_id, operation_id);
  if (clock > entry) {
    entry = clock;
    return true;
  }
  return false;
}

bool OpClockVector::Add(const OpClockVector& other) {
  bool changed = false;
  for (const auto& [id, clock] : other.clocks_) changed |= AddInl(id, clock.first, clock.second);
  return changed;
}

void OpClockVector::Parse(const std::vector<OpClock>& clocks) {
  Clear();
  for (const auto& c : clocks) Add(c);
}

void OpClockVector::Parse(const Clocks& clocks) {
  Clear();
  for (const auto& c : clocks) Add(c);
}

void OpClockVector::Serialize(Clocks* clocks) const {
  int used = 0;
  for (const auto& [id, clock] : clocks_) {
    OpClock* out;
    if (used < clocks->size()) {
      // Reuses entries already in the field; surplus ones are cut off at the end.
      out = clocks->Mutable(used);
      out->Clear();
    } else {
      out = clocks->Add();
    }
    ++used;
    out->set_constituent_id(id);
    out->set_incarnation_id(clock.first);
    out->set_operation_id(clock.second);
  }
  if (clocks->size() > used) clocks->DeleteSubrange(used, clocks->size() - used);
}

void OpClockVector::ExpireOlderThan(const OpClockVector& other) {
  // Ids are gathered first because erasing inside the loop would invalidate its iterator.
  std::vector<int64_t> expired;
  for (const auto& [id, clock] : clocks_) {
    auto it = other.clocks_.find(id);
    if (it != other.clocks_.end() && it->second > clock) expired.push_back(id);
  }
  for (int64_t id : expired) clocks_.erase(id);
}

bool OpClockVector::Equals(const OpClockVector& other) const {
  if (clocks_.size() != other.clocks_.size()) return false;
  for (const auto& [id, clock] : clocks_) {
    auto it = other.clocks_.find(id);
    if (it == other.clocks_.end() || it->second != clock) return false;
  }
  return true;
}

std::string OpClockVector::ToString() const {
  std::string out;
  // Three numbers of up to 20 characters plus 8 of punctuation make 68 per entry.
  out.reserve(2 + 70 * clocks_.size());
  out += "[";
  for (const auto& [id, clock] : clocks_) {
    StringPrintf(&out, "(%ld, %ld, %ld), ", static_cast<long>(id), static_cast<long>(clock.first),
                 static_cast<long>(clock.second));
  }
  out += "]";
  return out;
}

void OpClockVector::Update(const Clocks& current, const OpClockVector& expire_against,
                           const OpClock& new_clock, Clocks* out) {
  OpClockVector v;
  v.Parse(current);
  v.ExpireOlderThan(expire_against);
  // Added after expiry, so 'expire_against' cannot drop the new clock.
  v.Add(new_clock);
  v.Serialize(out);
}

}  // namespace tarvex
