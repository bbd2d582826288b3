// Helpers of the GCP connector: subnet masks of address ranges, the object
// names of uploaded images, the URLs of storage objects and request bodies
// fit for logs.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_UTIL_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_UTIL_H_

#include <string>

namespace tarvex::pellix::cloud::gcp {

// "10.0.0.0/20" -> "255.255.240.0". False (and *mask untouched) for a range
// that is not an address, "/" and a prefix length from 0 to 31.
bool ConvertIpv4RangeToSubnetMask(const std::string& range, std::string* mask);

// "tarvex/gcp/images/" + the file name of 'path'; empty when the path holds
// no file name.
std::string GetImageBlobName(const std::string& path);

// The path-style URL of a storage object: the storage base, the bucket and
// the object, whose slashes stay separators while a blank or another
// character a path cannot carry goes escaped.
std::string StorageObjectUrl(const std::string& bucket, const std::string& object);

// A JSON request body for a log: the "value" of every metadata item (an
// object with "key" and "value": start-up scripts, SSH keys) masked. Text
// that is not JSON shows as its size only.
std::string MaskedMetadataForLog(const std::string& body);

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_UTIL_H_
