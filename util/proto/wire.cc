/*
 * Encodes and decodes with protobuf's partial calls, which accept unset required fields, then
 * checks IsInitialized and reports a gap as an Error beside the data already produced.
 */
#include "util/proto/wire.h"

#include <google/protobuf/reflection.h>

#include "util/proto/info.h"
#include "util/record/text.h"

namespace util::proto {

using google::protobuf::FieldDescriptor;
using util::errors::Error;

// A field's own absence is tested before its contents are searched. Each level of recursion puts
// its record name and a dot in front of the path returned from below.
std::string MissingRequired(const google::protobuf::Message& m) {
  const MessageInfo& mi = InfoOf(m.GetDescriptor());
  const auto* r = m.GetReflection();
  for (const FieldInfo* f : mi.by_number) {
    const FieldDescriptor* fd = f->fd;
    if (fd->is_required() && !r->HasField(m, fd)) return f->record_name;
    if (fd->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (fd->is_repeated()) {
      for (int i = 0, n = r->FieldSize(m, fd); i < n; ++i) {
        std::string sub = MissingRequired(r->GetRepeatedMessage(m, fd, i));
        if (!sub.empty()) return f->record_name + "." + sub;
      }
    } else if (r->HasField(m, fd)) {
      std::string sub = MissingRequired(r->GetMessage(m, fd));
      if (!sub.empty()) return f->record_name + "." + sub;
    }
  }
  return "";
}

Error RequiredNotSet(std::string_view field) {
  return Error::New("proto: required field " + record::GoQuote(field) + " not set");
}

util::errors::Result<std::string> Marshal(const google::protobuf::Message& m) {
  std::string out;
  m.SerializePartialToString(&out);
  // The reflection walk runs only when IsInitialized has found a gap, so complete messages do not
  // pay for it.
  if (!m.IsInitialized()) return {std::move(out), RequiredNotSet(MissingRequired(m))};
  return {std::move(out), Error()};
}

Error Unmarshal(std::string_view bytes, google::protobuf::Message* m) {
  m->Clear();
  if (!m->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())))
    return Error::New("proto: cannot parse invalid wire-format data");
  if (!m->IsInitialized()) return RequiredNotSet("{Unknown}");
  return Error();
}

}  // namespace util::proto
