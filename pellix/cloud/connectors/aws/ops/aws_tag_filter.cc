/*
 * Turns a caller's tags into those a request may carry, sharing '*keys' with the caller so that
 * one limit and one duplicate check can span several calls. Each tag is cut first, then tested for
 * the reserved prefix, a duplicate and the limit.
 */
#include "pellix/cloud/connectors/aws/ops/aws_tag_filter.h"

#include <glog/logging.h>

#include "pellix/cloud/connectors/aws/util.h"

namespace tarvex::pellix::cloud::aws {

std::string MaxAwsTagsWarning() {
  return "Maximum " + std::to_string(kMaxAwsTags) + " tags are allowed for any AWS resource.";
}

std::vector<records::Tag> FilterAwsTags(const std::vector<records::Tag>& tags,
                                        std::unordered_set<std::string>* keys) {
  std::vector<records::Tag> out;
  for (const records::Tag& tag : tags) {
    records::Tag cut{tag.key.substr(0, kMaxAwsTagKeyBytes),
                     tag.value.substr(0, kMaxAwsTagValueBytes)};
    if (IsAWSReservedTag(cut.key)) {
      LOG(WARNING) << "Tags having key prefix as 'aws:' are reserved for "
                   << "internal use by AWS.";
      continue;
    }
    // Comes before the limit test, so a repeated key in a full set is skipped and the loop goes
    // on.
    if (keys->count(cut.key)) {
      LOG(WARNING) << "Provided tag with duplicate key: " << cut.key;
      continue;
    }
    if (keys->size() >= kMaxAwsTags) {
      LOG(WARNING) << MaxAwsTagsWarning();
      break;
    }
    // The key is copied before the move below empties 'cut'.
    keys->insert(cut.key);
    out.push_back(std::move(cut));
  }
  return out;
}

}  // namespace tarvex::pellix::cloud::aws
