// Answers of AWS services: the first byte picks the decoder (XML document
// and an STS result, JSON document and an SSM result, header texts).
#include <cstdint>
#include <string>

#include "aws/core/internal/Codec.h"
#include "aws/core/utils/DateTime.h"
#include "aws/ssm/model/GetCommandInvocationResult.h"
#include "aws/sts/model/AssumeRoleResult.h"

namespace {

// Reads the name, text and one attribute of every node below n, depth first, and drops the
// results; the calls themselves are what is exercised. n itself is not read.
void Walk(const Aws::Internal::XmlNode& n, int depth) {
  // Bounds the recursion, so deeply nested input can't exhaust the stack here. Starting at 0, the
  // walk reads nodes down to 65 levels below the root.
  if (depth > 64) return;
  for (auto c = n.FirstChild(); !c.IsNull(); c = c.NextSibling()) {
    c.Name();
    c.Text();
    c.Attribute("id");
    Walk(c, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Also keeps size - 1 below from wrapping around; a single byte gives an empty text.
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // For example, a first byte of 4 leaves 1 and takes the JSON path, while 5 leaves 2 and takes
  // the default.
  switch (data[0] % 3) {
    case 0: {
      auto doc = Aws::Internal::XmlDocument::Parse(text);
      if (!doc.IsValid()) return 0;
      Walk(doc.Root(), 0);
      Aws::STS::Model::AssumeRoleResult r;
      r.FromXml(doc.Root());
      break;
    }
    case 1: {
      Json::Value v = Aws::Internal::ParseJson(text);
      Aws::SSM::Model::GetCommandInvocationResult r;
      // Only an object reaches the result's decoder; the converters below get whatever value the
      // parse gave.
      if (v.isObject()) r.FromJson(v);
      Aws::Internal::JsonText(v);
      Aws::Internal::JsonInt64(v);
      Aws::Internal::JsonDouble(v);
      Aws::Internal::JsonBool(v);
      Aws::Internal::JsonTimestamp(v);
      break;
    }
    default:
      Aws::Internal::TextToInt64(text);
      Aws::Internal::TextToDouble(text);
      Aws::Internal::TextToBool(text);
      Aws::Utils::DateTime(text, Aws::Utils::DateFormat::AutoDetect);
      Aws::Utils::DateTime(text, Aws::Utils::DateFormat::RFC822);
      Aws::Utils::DateTime(text, Aws::Utils::DateFormat::ISO_8601);
      Aws::Internal::UriEncode(text, true);
      Aws::Internal::FormToQuery(text);
  }
  return 0;
}
