/*
 * Renders protobuf messages as text without their secret fields by working on a copy, so the
 * caller's message keeps its values. Both text functions go through Print, which registers enum
 * name printers, takes a StrippedCopy and prints that. StripSecrets can also be called directly,
 * and then it changes the message it is given.
 */
#include "pellix/cloud/base/redact.h"

#include <memory>
#include <set>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>

#include "util/proto/names.h"

namespace tarvex::pellix::cloud {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Declared ahead because Print uses it before its definition.
std::unique_ptr<Message> StrippedCopy(const Message& message);

// Prints an int32 field that holds an enumeration by the value's name, as
// an enum field prints.
class EnumNamePrinter : public google::protobuf::TextFormat::FastFieldValuePrinter {
 public:
  explicit EnumNamePrinter(const google::protobuf::EnumDescriptor* e) : e_(e) {}
  void PrintInt32(int32_t v, google::protobuf::TextFormat::BaseTextGenerator* out) const override {
    const auto* ev = e_->FindValueByNumber(v);
    // A number with no matching enum value is printed as its digits.
    out->PrintString(ev ? ev->name() : std::to_string(v));
  }

 private:
  const google::protobuf::EnumDescriptor* e_;
};

void AddEnumPrinters(const google::protobuf::Descriptor* d, std::set<const google::protobuf::Descriptor*>* seen,
                     google::protobuf::TextFormat::Printer* printer) {
  // Visiting a type once ends the recursion on types that contain themselves, and keeps a field
  // from being registered twice.
  if (!seen->insert(d).second) return;
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->message_type()) AddEnumPrinters(f->message_type(), seen, printer);
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_INT32) continue;
    const auto* e = util::proto::EnumOf(f);
    // The printer owns the new object once registration succeeds.
    if (e) printer->RegisterFieldValuePrinter(f, new EnumNamePrinter(e));
  }
}

std::string Print(const Message& message, bool single_line) {
  google::protobuf::TextFormat::Printer printer;
  printer.SetSingleLineMode(single_line);
  std::set<const google::protobuf::Descriptor*> seen;
  AddEnumPrinters(message.GetDescriptor(), &seen, &printer);
  std::string text;
  printer.PrintToString(*StrippedCopy(message), &text);
  return text;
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

bool IsSecretField(const FieldDescriptor& field) { return util::proto::IsSecret(&field); }

void StripSecrets(Message* message) {
  const Reflection* reflection = message->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // ListFields returns only fields that are present, so the MutableMessage call below does not
  // create empty submessages. The list is a separate vector, so clearing fields during the loop
  // does not disturb it.
  reflection->ListFields(*message, &fields);
  for (const FieldDescriptor* field : fields) {
    // The secret test comes before the type test, so a secret message or repeated field is cleared
    // whole.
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
  return Print(message, false);
}

std::string RedactedShortDebugString(const Message& message) {
  std::string text = Print(message, true);
  // ShortDebugString's form: no blank after the last field.
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace tarvex::pellix::cloud
