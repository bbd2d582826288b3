// Service-account sign-in: an RS256 assertion exchanged at the OAuth 2.0
// token endpoint for the bearer token of a GCP connector context, or, with a
// target audience, for an ID token of that audience (what an HTTP cloud
// function takes), kept by the operation. Start it on its runner; the done
// callback runs there, never once the operation is destroyed.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_LOGIN_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_LOGIN_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_connector_base_op.h"

namespace tarvex::pellix::cloud::gcp {

class LoginOp : public GcpConnectorBaseOp {
 public:
  using Ptr = std::shared_ptr<LoginOp>;

  // A non-empty 'target_audience' asks for an ID token of that audience
  // (the claims carry it in place of the scopes); the context's bearer token
  // is left alone then.
  LoginOp(misc::BaseOp::Context::PtrConst context,
          std::shared_ptr<ConnectorContext> connector_context, std::string target_audience = "");
  ~LoginOp() override;

  // The token endpoint (also the assertion's audience) and the scopes asked for.
  static std::string TokenEndpoint();
  static std::string Scopes();

  std::string GetEncodedJwtHeader() const;
  // 'iat' is the wall-clock second the claims are made at.
  std::string GetEncodedJwtClaims(int64_t iat) const;
  // Empty when the private key cannot be read or the signing fails.
  std::string GetEncodedSignature(const std::string& signing_input) const;
  // Empty when no signature could be made.
  std::string CreateJwt() const;
  // base64url without padding.
  static std::string EncodeBase64(const std::string& text);

  // The ID token once an ID-token sign-in has succeeded.
  const std::string& id_token() const { return id_token_; }

 protected:
  void StartImpl() override;

 private:
  void OnResponse(const std::shared_ptr<util::net::CurlHttpRpc>& rpc);
  void Trace(const char* text);

  const std::string target_audience_;
  std::string id_token_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_LOGIN_OP_H_
