// Command lines: one word per line of the input, parsed by a flag set with
// flags of every type.
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "util/goflag/goflag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    args.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  goflag::FlagSet fs("fuzz", goflag::ErrorHandling::kContinueOnError);
  std::ostringstream sink;
  fs.SetOutput(&sink);
  fs.String("s", "def", "a `text` flag");
  fs.SecretString("password", "", "a secret");
  fs.Bool("b", false, "a bool");
  fs.Int("i", 3, "an int");
  fs.Float64("f", 1.5, "a float");
  fs.Duration("d", std::chrono::seconds(2), "a duration");
  std::string err;
  fs.Parse(args, &err);
  return 0;
}
