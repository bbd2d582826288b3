/*
 * Turns the outcome of an HTTP exchange into a body text or a CommandError, and decodes body texts
 * into records. HandleResponse settles transport failures first, then the status; only an error
 * answer is unpacked with Gunzip, searched for its message and redacted. ConvertJsonResponseBody
 * is a separate step for a caller that has a body in hand. The enable-err-codes flag is shared by
 * the whole process and read whenever a message is taken from a JSON error answer.
 */
#include "quelby/server/utils/errors.h"

#include <zlib.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "glog/glog.h"
#include "open_util/misc/secret_redactor.h"
#include "util/goflag/goflag.h"

namespace quelby::server::utils {
namespace {

// Points at the flag's own storage, so SetEnableErrCodes overwrites what the command line gave.
bool* flag_enable_err_codes =
    goflag::Bool("enable-err-codes", false, "Enables server error codes logging in the error response.");

}  // namespace

std::string CommandErrorText(const CommandError& e) { return e.Message; }
std::string CommandSuccessText(const CommandSuccess& s) { return s.Message; }

bool EnableErrCodes() { return *flag_enable_err_codes; }
void SetEnableErrCodes(bool on) { *flag_enable_err_codes = on; }

CommandError MakeCommandError(std::string message, ErrorCode code, int status) {
  CommandError e;
  e.Message = std::move(message);
  e.MessageCode = code;
  e.StatusCode = status;
  return e;
}

// NameOf gives null for a value without a name, which becomes the empty string.
std::string ErrorCodeString(ErrorCode c) {
  const std::string* n = EnumInfoFor(c).NameOf(static_cast<int64_t>(c));
  return n ? *n : "";
}

const std::vector<std::string>& ApiVersionsSupported() {
  static const std::vector<std::string> v{"v1"};
  return v;
}

// Drops a single leading k; the empty check comes first so that s[0] is read only when there is a
// character.
std::string EnumStringtoString(const std::string& s) {
  if (!s.empty() && s[0] == 'k') return s.substr(1);
  return s;
}

// Input shorter than the 10-byte gzip header, or without its two magic bytes, is refused before
// zlib is set up. On corrupt or cut-off input *out keeps what was unpacked so far, so callers must
// go by the return value.
bool Gunzip(const std::string& in, std::string* out, std::string* err, int64_t max_out) {
  out->clear();
  if (in.size() < 10 || static_cast<unsigned char>(in[0]) != 0x1f || static_cast<unsigned char>(in[1]) != 0x8b) {
    *err = in.empty() ? "EOF" : "gzip: invalid header";
    return false;
  }
  z_stream zs{};
  // 15 is the largest window, and adding 16 tells zlib to expect a gzip wrapper.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) {
    *err = "gzip: invalid header";
    return false;
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  char buf[8192];
  int rc;
  // Unpacks in pieces of up to 8192 bytes, going on while input is left or the last piece filled
  // the buffer, since more output may then be pending.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = sizeof buf - zs.avail_out;
    // Checked before appending, so *out never passes the bound. With a bound of 10000, a first
    // full piece of 8192 fits and a second, making 16384, fails; reaching the bound exactly is
    // allowed.
    if (max_out > 0 && out->size() + got > static_cast<uint64_t>(max_out)) {
      inflateEnd(&zs);
      out->clear();
      *err = "gzip: decompressed body exceeds the limit of " + std::to_string(max_out) + " bytes";
      return false;
    }
    out->append(buf, got);
  } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
  inflateEnd(&zs);
  // Only the end-of-stream code means the whole body was read; running out of input earlier is
  // reported as an unexpected EOF.
  if (rc == Z_STREAM_END) return true;
  *err = rc == Z_DATA_ERROR ? "flate: corrupt input before offset " + std::to_string(zs.total_in)
                            : "unexpected EOF";
  return false;
}

// The order of the checks decides the result: a transport error wins over any response, and a 204
// succeeds before read_error is looked at.
std::pair<std::string, MaybeError> HandleResponse(const HttpResponse* resp, const std::string* transport_err) {
  if (transport_err && !transport_err->empty())
    return {"", MakeCommandError(*transport_err, ErrorCode::kConnectionError, 0)};
  if (!resp) return {"", MakeCommandError("Nil response", ErrorCode::kConnectionError, 503)};
  if (resp->status_code == 204) return {"", std::nullopt};
  if (!resp->read_error.empty())
    return {"", MakeCommandError("Unable to read response. Error=" + resp->read_error + " occurred.",
                                 ErrorCode::kConnectionError, resp->status_code)};
  // A success body is returned as it stands; the gzip step below is for error answers only.
  if (resp->status_code >= 200 && resp->status_code <= 299) return {resp->body, std::nullopt};

  std::string body = resp->body;
  auto enc = resp->headers.find("Content-Encoding");
  bool gz = enc != resp->headers.end() &&
            std::find(enc->second.begin(), enc->second.end(), "gzip") != enc->second.end();
  if (gz) {
    std::string plain, err;
    // The limit for the body also bounds its unpacked size, so a small compressed answer cannot
    // grow past it.
    if (!Gunzip(body, &plain, &err, resp->max_body_bytes))
      return {"", MakeCommandError("Unable to read response. Error=" + err + " occurred.",
                                   ErrorCode::kConnectionError, resp->status_code)};
    body = plain;
  }
  record::Map<std::string> fields;
  std::string derr;
  // A service may quote what it was sent: the secrets given to the command
  // stay hidden in its answer.
  using tarvex::misc::SecretRedactor;
  // A body that does not decode into a map of members becomes the message itself, redacted.
  if (!record::FromJson(body, &fields, &derr)) {
    return {"", MakeCommandError(SecretRedactor::Redact(body), ErrorCode::kServerError, resp->status_code)};
  }
  if (auto v = glog::V(2)) {
    // The members in map order; secrets never sit in error answers, but mask anyway.
    std::string text = "map[";
    bool first = true;
    for (auto& [k, val] : fields) {
      text += (first ? "" : " ") + k + ":" + (record::IsSecretKeyName(k) ? "****" : val);
      first = false;
    }
    v.Infof("HandleResponse errResp: %v", SecretRedactor::Redact(text + "]"));
  }
  // "message" wins over "error" even when it is empty; with neither present the text stays empty.
  std::string message;
  if (auto m = fields.find("message"); m != fields.end())
    message = m->second;
  else if (auto e = fields.find("error"); e != fields.end())
    message = e->second;
  std::string code = fields.count("errorCode") ? fields["errorCode"] : "";
  // Code "X" and message "bad" give "[X]:bad"; without a code the brackets stay empty, as in
  // "[]:bad".
  if (EnableErrCodes()) message = "[" + code + "]:" + message;
  // The comparison is exact, capital K included; any other code, or none, gives a server error.
  ErrorCode ec = code == "KNodeBeingAddedToCluster" ? ErrorCode::kClusterError : ErrorCode::kServerError;
  return {"", MakeCommandError(SecretRedactor::Redact(message), ec, resp->status_code)};
}

// Both failures are logged here and also put in *err, so a caller need not log them again.
bool ConvertJsonResponseBody(const std::string* body, const record::TypeInfo& t, void* rec, std::string* err) {
  if (!body) {
    glog::Error("Response body nil.");
    *err = "Response body nil.";
    return false;
  }
  if (!record::DecodeJson(*body, t, rec, err)) {
    glog::Errorf("Error:%v while unmarshalling response", *err);
    return false;
  }
  return true;
}

}  // namespace quelby::server::utils
