/*
 * Converts universal ids between text and message form and defines their hash, equality and order.
 * All three work on the same three fields, so equal ids hash alike; a field added to one has to be
 * added to the others.
 */
#include "util/base/universal_id.h"

#include <tuple>
#include <vector>

#include <glog/logging.h>

#include "open_util/base/string_util.h"

namespace tarvex {

bool ToUniversalId(const std::string& uid_str, UniversalIdProto* proto) {
  const std::vector<std::string> pieces = Split(uid_str, ":", true, true);
  if (pieces.size() != 3) return false;
  int64_t v;
  if (!ToInteger(pieces[0].c_str(), &v) || v < 0) return false;
  proto->set_cluster_id(v);
  if (!ToInteger(pieces[1].c_str(), &v) || v < 0) return false;
  proto->set_cluster_incarnation_id(v);
  // Unlike the two cluster fields, the object id may be negative.
  if (!ToInteger(pieces[2].c_str(), &v)) return false;
  proto->set_object_id(v);
  return true;
}

std::shared_ptr<UniversalIdProto> StringToUniversalIdProto(const std::string& uid_str) {
  auto proto = std::make_shared<UniversalIdProto>();
  // The parse runs inside CHECK, which glog evaluates in every build mode.
  CHECK(ToUniversalId(uid_str, proto.get()))
      << "Failed to populate universal id proto for " << uid_str;
  return proto;
}

std::shared_ptr<UniversalIdProto> CreateUniversalId(int64_t object_id, int64_t cluster_id,
                                                    int64_t cluster_incarnation_id) {
  auto proto = std::make_shared<UniversalIdProto>();
  proto->set_cluster_id(cluster_id);
  proto->set_cluster_incarnation_id(cluster_incarnation_id);
  proto->set_object_id(object_id);
  return proto;
}

uint64_t HashUniversalId(const UniversalIdProto& id) {
  constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
  uint64_t h = 0;
  for (int64_t field : {id.cluster_id(), id.cluster_incarnation_id(), id.object_id()}) {
    // Unsigned arithmetic wraps on overflow, where signed would be undefined. Multiplying after
    // each field makes the result depend on which field holds a value.
    uint64_t k = static_cast<uint64_t>(field);
    k *= m;
    k ^= k >> 47;
    k *= m;
    h ^= k;
    h *= m;
    h += 0xe6546b64;
  }
  return h;
}

bool UniversalIdEquals(const UniversalIdProto& a, const UniversalIdProto& b) {
  return a.cluster_id() == b.cluster_id() &&
         a.cluster_incarnation_id() == b.cluster_incarnation_id() &&
         a.object_id() == b.object_id();
}

bool UniversalIdLess(const UniversalIdProto& a, const UniversalIdProto& b) {
  // Tuples compare left to right, so the object id decides only within the same cluster and
  // incarnation.
  return std::make_tuple(a.cluster_id(), a.cluster_incarnation_id(), a.object_id()) <
         std::make_tuple(b.cluster_id(), b.cluster_incarnation_id(), b.object_id());
}

}  // namespace tarvex
