#include "pellix/cloud/base/redact.h"

#include <memory>
#include <set>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>

namespace tarvex::pellix::cloud {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

const std::set<std::string>& SecretFieldNames() {
  static const std::set<std::string> kNames = {
      "tarvex.pellix.cloud.AwsCredentials.secret_access_key",
      "tarvex.pellix.cloud.AwsCredentials.encrypted_secret_access_key",
      "tarvex.pellix.cloud.C2SCAPServerInfo.password",
      "tarvex.pellix.cloud.C2SCAPServerInfo.decrypted_password",
      "tarvex.pellix.cloud.C2SCAPServerInfo.client_private_key",
      "tarvex.pellix.cloud.AWSCloudClusterInfo.ExternalTarget.secret_access_key",
      "tarvex.pellix.cloud.CloudClusterInfo.ExternalTarget.storage_access_key",
  };
  return kNames;
}

std::unique_ptr<Message> StrippedCopy(const Message& message) {
  std::unique_ptr<Message> copy(message.New());
  copy->CopyFrom(message);
  StripSecrets(copy.get());
  // Unknown fields could carry anything; they are not shown either.
  copy->DiscardUnknownFields();
  return copy;
}

}  // namespace

bool IsSecretField(const FieldDescriptor& field) {
  return SecretFieldNames().count(field.full_name()) > 0;
}

void StripSecrets(Message* message) {
  const Reflection* reflection = message->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(*message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (IsSecretField(*field)) {
      reflection->ClearField(message, field);
      continue;
    }
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_repeated()) {
      for (int i = 0; i < reflection->FieldSize(*message, field); ++i) {
        StripSecrets(reflection->MutableRepeatedMessage(message, field, i));
      }
    } else {
      StripSecrets(reflection->MutableMessage(message, field));
    }
  }
}

std::string RedactedTextFormat(const Message& message) {
  std::string text;
  google::protobuf::TextFormat::PrintToString(*StrippedCopy(message), &text);
  return text;
}

std::string RedactedShortDebugString(const Message& message) {
  return StrippedCopy(message)->ShortDebugString();
}

}  // namespace tarvex::pellix::cloud
