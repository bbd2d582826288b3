// A small ONC RPC program shared by the interoperability tests.
#pragma once

#include <rpc/rpc.h>

#include <string>

namespace tarvex::net::testing {

constexpr uint32_t kTestProg = 0x20000099;
constexpr uint32_t kTestVers = 1;
enum TestProc : uint32_t {
  kProcNull = 0,
  kProcEcho = 1,   // bytes -> same bytes
  kProcAdd = 2,    // (int, int) -> int
  kProcLength = 3, // bytes -> (length, sum of bytes)
  kProcLater = 4,  // int -> int, answered after later calls
};

struct AddArgs {
  int32_t a = 0;
  int32_t b = 0;
};
struct LengthResult {
  uint32_t length = 0;
  uint32_t sum = 0;
};

// XDR routines for the program's types.
inline bool_t xdr_add_args(XDR* x, AddArgs* v) { return xdr_int(x, &v->a) && xdr_int(x, &v->b); }
inline bool_t xdr_length_result(XDR* x, LengthResult* v) {
  return xdr_u_int(x, &v->length) && xdr_u_int(x, &v->sum);
}
// std::string as variable-length opaque data of any size.
inline bool_t xdr_std_string(XDR* x, std::string* s) {
  uint32_t len = s->size();
  if (!xdr_u_int(x, &len)) return FALSE;
  if (x->x_op == XDR_DECODE) s->resize(len);
  if (len == 0) return TRUE;
  return xdr_opaque(x, s->data(), len);
}

inline uint32_t ByteSum(const std::string& s) {
  uint32_t sum = 0;
  for (unsigned char c : s) sum += c;
  return sum;
}

}  // namespace tarvex::net::testing
