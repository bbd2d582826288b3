// Text forms of cloud messages with their secret fields left out.

#ifndef PELLIX_CLOUD_BASE_REDACT_H_
#define PELLIX_CLOUD_BASE_REDACT_H_

#include <string>

#include <google/protobuf/message.h>

namespace tarvex::pellix::cloud {

// True for a field that holds a secret (secret keys, passwords, private
// keys, target access keys).
bool IsSecretField(const google::protobuf::FieldDescriptor& field);

// Clears every secret field, at any depth.
void StripSecrets(google::protobuf::Message* message);

// Protobuf text format of a copy of 'message' without its secrets.
std::string RedactedTextFormat(const google::protobuf::Message& message);

// One-line debug text of a copy of 'message' without its secrets.
std::string RedactedShortDebugString(const google::protobuf::Message& message);

}  // namespace tarvex::pellix::cloud

#endif  // PELLIX_CLOUD_BASE_REDACT_H_
