// The latest operation clock (incarnation id, operation id) seen from each
// constituent.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <google/protobuf/repeated_field.h>

#include "util/base/op_clock.pb.h"

namespace tarvex {

class OpClockVector {
 public:
  using Clocks = google::protobuf::RepeatedPtrField<OpClock>;

  void Clear() { clocks_.clear(); }
  // True when the clock is newer than the constituent's and replaced it.
  bool Add(const OpClock& clock);
  bool AddInl(int64_t constituent_id, int64_t incarnation_id, int64_t operation_id);
  bool Add(const OpClockVector& other);
  void Parse(const std::vector<OpClock>& clocks);
  void Parse(const Clocks& clocks);
  void Serialize(Clocks* clocks) const;
  // Drops the constituents for which 'other' holds a newer clock.
  void ExpireOlderThan(const OpClockVector& other);
  void RemoveConstituent(int64_t constituent_id) { clocks_.erase(constituent_id); }
  bool Equals(const OpClockVector& other) const;
  std::string ToString() const;
  size_t size() const { return clocks_.size(); }

  static void Update(const Clocks& current, const OpClockVector& expire_against,
                     const OpClock& new_clock, Clocks* out);

 private:
  using Clock = std::pair<int64_t, int64_t>;
  std::unordered_map<int64_t, Clock> clocks_;
};

}  // namespace tarvex
