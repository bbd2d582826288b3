// AWS's tag rules as the tagging operations apply them to a caller's tags.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_TAG_FILTER_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_TAG_FILTER_H_

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"

namespace tarvex::pellix::cloud::aws {

inline constexpr size_t kMaxAwsTags = 50;
inline constexpr size_t kMaxAwsTagKeyBytes = 128;
inline constexpr size_t kMaxAwsTagValueBytes = 256;

// The tags of 'tags' that a request may carry, in order: each key cut to 128
// bytes and each value to 256 bytes; keys starting with "aws:" and keys
// already in '*keys' dropped; and at most 50 keys in '*keys' in all, so the
// first tag over the limit and every one after it are dropped. Each dropped
// tag is logged as a warning. Accepted keys are added to '*keys'.
std::vector<records::Tag> FilterAwsTags(const std::vector<records::Tag>& tags,
                                        std::unordered_set<std::string>* keys);

// A tag as a service's SDK type (EC2's, IAM's, ... Model::Tag).
template <typename SdkTag>
SdkTag ToSdkTag(const records::Tag& tag) {
  SdkTag t;
  t.SetKey(tag.key);
  t.SetValue(tag.value);
  return t;
}

// The warning logged when the limit is reached.
std::string MaxAwsTagsWarning();

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_TAG_FILTER_H_
