// What `protoc --decode_raw` prints for wire bytes: an independent reading
// of field numbers and values for schema tests. Runs protoc from an argument
// vector; any test thread may call it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/misc/process_util.h"

namespace tarvex::testing {

// The printed form; a failed run fails the calling test (with protoc's
// error text) and gives what protoc printed so far.
inline std::string DecodeRaw(const std::string& bytes) {
  std::vector<std::string> argv = {"/usr/bin/protoc", "--decode_raw"};
  std::string out, err;
  EXPECT_EQ(util::misc::UncheckedSystemCall(argv, true, bytes, &out, &err), 0) << err;
  return out;
}

}  // namespace tarvex::testing
