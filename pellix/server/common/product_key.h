// The product's built-in RSA public key (3072-bit modulus, exponent 65537).
#ifndef PELLIX_SERVER_COMMON_PRODUCT_KEY_H_
#define PELLIX_SERVER_COMMON_PRODUCT_KEY_H_

namespace pellix::server::common {

// The raw string starts with a line break before the BEGIN line and ends with one after the END
// line; PEM readers that skip leading text accept it as it is. Being inline, the array is one
// object however many source files include the header.
inline constexpr const char kProductPublicKeyPem[] = R"KEY(
-----BEGIN PUBLIC KEY-----
MIIBojANBgkqhkiG9w0BAQEFAAOCAY8AMIIBigKCAYEAq4h6GfY1Uc6Gv51cqMZ9
cnmZbSibh2Fs8r0+VxVA9jQxPYIupDwGVOgxC8QXR+ahWgaFYjKvVdbSH+Jxem8k
sqk27XZ52KPupcuElYygpciKCG6VzYmnQvUoz8Je7KxSoDfGvoCYuYlcryWxGfC7
2+AvQDbu7rI+7aUEJ+fxhQODj3/ZzytZWTfoRD+FMCDZaONegJclDjDuicqPjZ4o
wYGivJkdTFcp9TBplF0AvPqssKSOCf/8Hoy1sn0pgmgA9FBeCWC0SP5eFzp7Lcwd
mhSb/0OU7Bj/HP8CCBk1Xrkvbg2+9s/8FOs2v4/q8KzweibydEQM++Zw4VQwyfNE
frVrRcY1909jOsfkbyN2i0VIbwEnEZxKRF/Syo/5BTfpkIHUtZDiOtDLeIC5mvf+
51SHqAcmh5HzgZDugOP3kd0OH52alsnSY4ZhXdnRo5SGG9iQ6OmyTVb+TAwDZQmm
VHYvNW3Mi/yGAlU2cPtIUsBTnrnfv+fTS10XfJjNODkRAgMBAAE=
-----END PUBLIC KEY-----
)KEY";

}  // namespace pellix::server::common

#endif  // PELLIX_SERVER_COMMON_PRODUCT_KEY_H_
