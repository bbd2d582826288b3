// Universal ids "cluster:incarnation:object": parsing, building, hashing and
// ordering.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "util/base/universal_id.pb.h"

namespace tarvex {

// False on malformed text; fields parsed before the fault stay set.
bool ToUniversalId(const std::string& uid_str, UniversalIdProto* proto);
// Stops the process on malformed text.
std::shared_ptr<UniversalIdProto> StringToUniversalIdProto(const std::string& uid_str);
// The object id comes first here, unlike in the text form, and swapped arguments would still
// compile. Values are stored without the sign checks that parsing makes.
std::shared_ptr<UniversalIdProto> CreateUniversalId(int64_t object_id, int64_t cluster_id,
                                                    int64_t cluster_incarnation_id);

uint64_t HashUniversalId(const UniversalIdProto& id);
bool UniversalIdEquals(const UniversalIdProto& a, const UniversalIdProto& b);
bool UniversalIdLess(const UniversalIdProto& a, const UniversalIdProto& b);

// Hashes the id behind a pointer, not its address, so two separate messages with equal fields land
// in the same bucket. Pointers are dereferenced unchecked and must not be null.
struct UniversalIdHasher {
  size_t operator()(const UniversalIdProto* id) const { return HashUniversalId(*id); }
  size_t operator()(const UniversalIdProto& id) const { return HashUniversalId(id); }
  size_t operator()(const std::shared_ptr<const UniversalIdProto>& id) const {
    return HashUniversalId(*id);
  }
};

// Tests equality, not order: it fits the key-equality slot of an unordered container beside
// UniversalIdHasher, and must not be given to std::map or std::sort.
struct UniversalIdComparator {
  bool operator()(const UniversalIdProto* a, const UniversalIdProto* b) const {
    return UniversalIdEquals(*a, *b);
  }
  bool operator()(const UniversalIdProto& a, const UniversalIdProto& b) const {
    return UniversalIdEquals(a, b);
  }
  bool operator()(const std::shared_ptr<const UniversalIdProto>& a,
                  const std::shared_ptr<const UniversalIdProto>& b) const {
    return UniversalIdEquals(*a, *b);
  }
};

// A strict order for sorted containers and algorithms: equal ids give false both ways. An id used
// as a key must not change while it is stored, or lookups break.
struct UniversalIdIsLess {
  bool operator()(const UniversalIdProto* a, const UniversalIdProto* b) const {
    return UniversalIdLess(*a, *b);
  }
  bool operator()(const UniversalIdProto& a, const UniversalIdProto& b) const {
    return UniversalIdLess(a, b);
  }
  bool operator()(const std::shared_ptr<const UniversalIdProto>& a,
                  const std::shared_ptr<const UniversalIdProto>& b) const {
    return UniversalIdLess(*a, *b);
  }
};

// Reverses the order by swapping the operands. Negating the less-than result instead would return
// true for equal ids and break the strict ordering that sorting needs.
struct UniversalIdIsGreater {
  bool operator()(const UniversalIdProto* a, const UniversalIdProto* b) const {
    return UniversalIdLess(*b, *a);
  }
  bool operator()(const UniversalIdProto& a, const UniversalIdProto& b) const {
    return UniversalIdLess(b, a);
  }
  bool operator()(const std::shared_ptr<const UniversalIdProto>& a,
                  const std::shared_ptr<const UniversalIdProto>& b) const {
    return UniversalIdLess(*b, *a);
  }
};

}  // namespace tarvex
