/*
 * Builds the two cryptographic parts of a push message: the encrypted body and the signed token.
 * For the body, an ECDH secret is narrowed through a chain of HMAC steps into an AES key and
 * nonce, and one sealed record is written behind a plain header. For the token, JSON claims are
 * encoded, joined to a fixed header and signed. Both paths start from a 32-byte scalar that
 * private_scalar must accept, and both give up with an empty optional when an OpenSSL step they
 * test fails. Nothing is kept between calls; key, salt and expiry time all come from the caller.
 */
#include "remote/web_push_crypto.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <utility>

#include "base/base64.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "tools/web/web_url.hpp"

namespace mossvane::companion {

namespace {

using Digest = std::array<std::uint8_t, 32>;

// Clears the number's memory before freeing it, because the same owner type holds private scalars
// and signature nonces as well as public values.
struct BnFree {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
struct BnCtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
struct GroupFree {
  void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
struct PointFree {
  void operator()(EC_POINT* point) const { EC_POINT_clear_free(point); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

// Wipes what it holds when it goes out of scope.
template <std::size_t N>
struct Secret {
  // Starts as zeros, which es256_sign relies on for the first K of its nonce generator.
  std::array<std::uint8_t, N> bytes{};
  Secret() = default;
  // Copying is deleted, and that rules out moving too, so each secret stays in one place and
  // functions fill it through a reference.
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to
  // die.
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  std::span<const std::uint8_t> span() const { return bytes; }
};

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Group p256() { return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

// HKDF-Expand for at most one block of output, which is all a message needs.
template <std::size_t N>
void hkdf_expand(const Secret<32>& prk, std::string_view info, Secret<N>& out) {
  // One HMAC-SHA-256 gives 32 bytes. A longer output would need further blocks, each chained to
  // the one before, which this function does not compute.
  static_assert(N <= 32);
  static constexpr std::uint8_t kCounter = 1;
  Secret<32> block;
  // The first block is HMAC(prk, info ‖ 0x01), with no earlier block to feed in. The caller gets
  // its first N bytes: 16 for the content key, 12 for the nonce.
  hmac_sha256_into(prk.span(), {as_bytes(info), {&kCounter, 1}}, block.bytes);
  std::copy_n(block.data(), N, out.data());
}

// The scalar as a number when it is a valid private key: 1 … n−1.
Bn private_scalar(std::span<const std::uint8_t, 32> bytes, const EC_GROUP& group) {
  Bn scalar(BN_bin2bn(bytes.data(), 32, nullptr));
  // An empty result stands for both a failed allocation and a scalar out of range, so callers need
  // a single test. The order n itself is refused and n−1 is the largest value accepted.
  if (!scalar || BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(&group)) >= 0)
    return {};
  // The flag asks OpenSSL for its constant-time code paths wherever this number is used.
  BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
  return scalar;
}

// The X coordinate of scalar × point: the ECDH shared secret.
bool p256_ecdh(std::span<const std::uint8_t, 32> scalar_bytes, std::span<const std::uint8_t> peer,
               Secret<32>& shared) {
  Group group = p256();
  // Scratch numbers in this context can hold values derived from the scalar, so it is requested
  // from OpenSSL's secure heap.
  BnCtx ctx(BN_CTX_secure_new());
  if (!group || !ctx) return false;
  Bn scalar = private_scalar(scalar_bytes, *group);
  Point peer_point(EC_POINT_new(group.get()));
  Point product(EC_POINT_new(group.get()));
  // The chain below stops at the first failing step, so a null pointer never reaches OpenSSL and
  // `shared` is written only by the last call. That call pads on the left: an X that fits in 31
  // bytes still gives 32, with a leading zero, as the key derivation needs a fixed width.
  Bn x(BN_secure_new());
  // oct2point refuses points off the curve; P-256 has cofactor 1, so every
  // other point is in the group and cannot steer the product.
  const bool ok =
      scalar && peer_point && product && x &&
      EC_POINT_oct2point(group.get(), peer_point.get(), peer.data(), peer.size(), ctx.get()) == 1 &&
      EC_POINT_is_at_infinity(group.get(), peer_point.get()) == 0 &&
      EC_POINT_mul(group.get(), product.get(), nullptr, peer_point.get(), scalar.get(), ctx.get()) == 1 &&
      EC_POINT_is_at_infinity(group.get(), product.get()) == 0 &&
      EC_POINT_get_affine_coordinates(group.get(), product.get(), x.get(), nullptr, ctx.get()) == 1 &&
      BN_bn2binpad(x.get(), shared.data(), 32) == 32;
  return ok;
}

// `out` must have room for plain.size() bytes and `tag` for 16. No additional data is
// authenticated. The plaintext length is cast to int, which fits because the caller caps the
// payload at 3993 bytes plus a delimiter.
bool aes128gcm_seal(const Secret<16>& key, const Secret<12>& nonce, std::span<const std::uint8_t> plain,
                    std::uint8_t* out, std::uint8_t* tag) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  int written = 0;
  int final_written = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce loaded. GCM adds no padding, so the output must be exactly as long as the input, and
  // the tag exists only after the final call.
  return ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
         EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
         EVP_EncryptUpdate(ctx.get(), out, &written, plain.data(), static_cast<int>(plain.size())) == 1 &&
         EVP_EncryptFinal_ex(ctx.get(), out + written, &final_written) == 1 &&
         static_cast<std::size_t>(written + final_written) == plain.size() &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
}

// One step of the nonce generator's HMAC-DRBG: K = HMAC_K(V ‖ sep ‖ x ‖ h),
// then V = HMAC_K(V). Without `sep` only V is refreshed by the caller.
void drbg_update(Secret<32>& k, Secret<32>& v, std::uint8_t sep, const Secret<32>& x, const Digest& h) {
  // K is replaced first and V is then computed under the new K; swapping the two would give other
  // nonces. K is both the key and the destination of this call.
  hmac_sha256_into(k.span(), {v.span(), {&sep, 1}, x.span(), h}, k.bytes);
  hmac_sha256_into(k.span(), {v.span()}, v.bytes);
}

}  // namespace

bool is_p256_public_point(std::span<const std::uint8_t> point) {
  // Length and prefix are tested first because EC_POINT_oct2point also accepts other encodings,
  // such as the 33-byte compressed form.
  if (point.size() != 65 || point[0] != 0x04) return false;
  Group group = p256();
  if (!group) return false;
  Point parsed(EC_POINT_new(group.get()));
  return parsed && EC_POINT_oct2point(group.get(), parsed.get(), point.data(), point.size(), nullptr) == 1 &&
         EC_POINT_is_at_infinity(group.get(), parsed.get()) == 0;
}

// The content key and nonce depend only on the key pairs, `auth` and `salt`. The caller must
// therefore not encrypt two payloads with the same set of them, since GCM breaks down when a key
// and nonce repeat.
std::optional<std::vector<std::uint8_t>> encrypt_web_push_body(std::string_view payload,
                                                               std::span<const std::uint8_t> phone_public,
                                                               std::span<const std::uint8_t> auth,
                                                               const VapidKeyPair& ephemeral,
                                                               const PushSalt& salt) {
  if (payload.size() > kWebPushMaxPayload || phone_public.size() != 65 || auth.size() != 16)
    return std::nullopt;
  Secret<32> shared;
  if (!p256_ecdh(ephemeral.private_scalar, phone_public, shared)) return std::nullopt;

  // key_info: "WebPush: info" 0x00 ‖ the phone's key ‖ ours.
  std::string key_info("WebPush: info");
  // The zero byte is pushed separately because the string built from the literal ends before its
  // terminator. The finished text is 13 + 1 + 65 + 65 = 144 bytes.
  key_info.push_back('\0');
  key_info.append(reinterpret_cast<const char*>(phone_public.data()), phone_public.size());
  key_info.append(reinterpret_cast<const char*>(ephemeral.public_point.data()),
                  ephemeral.public_point.size());

  Secret<32> prk_key;
  // Two extract-and-expand rounds follow. The first is keyed with `auth` and binds the secret to
  // both public keys; the second is keyed with the salt and yields the key and nonce of this
  // message.
  hmac_sha256_into(auth, {shared.span()}, prk_key.bytes);
  Secret<32> ikm;
  hkdf_expand(prk_key, key_info, ikm);
  Secret<32> prk;
  hmac_sha256_into(salt, {ikm.span()}, prk.bytes);
  Secret<16> cek;
  // The explicit length keeps the trailing zero byte in the info: 27 characters and the zero make
  // 28. Without it the view would stop at the zero.
  hkdf_expand(prk, std::string_view("Content-Encoding: aes128gcm\0", 28), cek);
  Secret<12> nonce;
  hkdf_expand(prk, std::string_view("Content-Encoding: nonce\0", 24), nonce);

  std::vector<std::uint8_t> plain(payload.begin(), payload.end());
  plain.push_back(0x02);  // the last (and only) record's delimiter

  std::vector<std::uint8_t> body;
  body.reserve(payload.size() + kWebPushBodyOverhead);
  body.insert(body.end(), salt.begin(), salt.end());
  // The record size goes out big-endian: 4096 becomes 00 00 10 00.
  for (int shift : {24, 16, 8, 0}) body.push_back(static_cast<std::uint8_t>(kWebPushRecordSize >> shift));
  body.push_back(65);
  body.insert(body.end(), ephemeral.public_point.begin(), ephemeral.public_point.end());
  const std::size_t header = body.size();
  // The header is 86 bytes, so the total is 86 + payload + 1 + 16, just what was reserved. The
  // resize comes before the pointers into `body` are taken, as they would not survive a
  // reallocation.
  body.resize(header + plain.size() + 16);
  const bool sealed =
      aes128gcm_seal(cek, nonce, plain, body.data() + header, body.data() + header + plain.size());
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!sealed) return std::nullopt;
  return body;
}

std::optional<std::array<std::uint8_t, 64>> es256_sign(std::span<const std::uint8_t, 32> private_scalar_bytes,
                                                       std::string_view message) {
  Group group = p256();
  BnCtx ctx(BN_CTX_secure_new());
  if (!group || !ctx) return std::nullopt;
  Bn x = private_scalar(private_scalar_bytes, *group);
  if (!x) return std::nullopt;
  const BIGNUM* n = EC_GROUP_get0_order(group.get());

  // With a 256-bit order and SHA-256, bits2int is the plain big-endian
  // number, and bits2octets only reduces the hash once modulo n.
  const Digest h = sha256(message);
  Bn e(BN_bin2bn(h.data(), 32, nullptr));
  // The reduced hash serves twice: as a number in the equation for s, and as 32 octets in the seed
  // of the nonce generator.
  if (!e || BN_nnmod(e.get(), e.get(), n, ctx.get()) != 1) return std::nullopt;
  Digest h_octets{};
  if (BN_bn2binpad(e.get(), h_octets.data(), 32) != 32) return std::nullopt;
  Secret<32> x_octets;
  std::copy(private_scalar_bytes.begin(), private_scalar_bytes.end(), x_octets.data());

  Secret<32> k_mac;
  Secret<32> v;
  // The generator starts from K all 0x00 and V all 0x01. Two updates, with separators 0x00 and
  // 0x01, then mix in the key and the hash, so the same key and message give the same nonce.
  v.bytes.fill(0x01);
  drbg_update(k_mac, v, 0x00, x_octets, h_octets);
  drbg_update(k_mac, v, 0x01, x_octets, h_octets);

  Bn k(BN_secure_new());
  Bn r(BN_new());
  Bn s(BN_new());
  Bn k_inverse(BN_secure_new());
  // By Fermat, k to the power n−2 modulo the prime n is the inverse of k.
  Bn n_minus_2(BN_dup(n));
  Point kg(EC_POINT_new(group.get()));
  if (!k || !r || !s || !k_inverse || !n_minus_2 || !kg || BN_sub_word(n_minus_2.get(), 2) != 1)
    return std::nullopt;
  BN_set_flags(k.get(), BN_FLG_CONSTTIME);

  // A candidate out of range, or one giving r = 0 or s = 0, is followed by
  // the next one of the same generator; for P-256 that practically never
  // happens, but the loop is what keeps the signature defined.
  for (int attempt = 0; attempt < 64; ++attempt) {
    hmac_sha256_into(k_mac.span(), {v.span()}, v.bytes);
    if (BN_bin2bn(v.data(), 32, k.get()) == nullptr) return std::nullopt;
    // Computes r = (k·G).x mod n and s = k⁻¹(e + r·x) mod n. The range test comes first so that no
    // curve work is done with an invalid k. A failing OpenSSL call in this chain also moves on to
    // the next candidate, until the 64 attempts run out.
    if (!BN_is_zero(k.get()) && BN_cmp(k.get(), n) < 0 &&
        EC_POINT_mul(group.get(), kg.get(), k.get(), nullptr, nullptr, ctx.get()) == 1 &&
        EC_POINT_get_affine_coordinates(group.get(), kg.get(), r.get(), nullptr, ctx.get()) == 1 &&
        BN_nnmod(r.get(), r.get(), n, ctx.get()) == 1 && !BN_is_zero(r.get()) &&
        // k⁻¹ by Fermat, in constant time: n is prime.
        BN_mod_exp_mont_consttime(k_inverse.get(), k.get(), n_minus_2.get(), n, ctx.get(), nullptr) == 1 &&
        BN_mod_mul(s.get(), r.get(), x.get(), n, ctx.get()) == 1 &&
        BN_mod_add(s.get(), s.get(), e.get(), n, ctx.get()) == 1 &&
        BN_mod_mul(s.get(), s.get(), k_inverse.get(), n, ctx.get()) == 1 && !BN_is_zero(s.get())) {
      std::array<std::uint8_t, 64> signature{};
      // Each half is padded to 32 bytes, because the fixed r ‖ s form carries no lengths, unlike
      // DER.
      if (BN_bn2binpad(r.get(), signature.data(), 32) != 32 ||
          BN_bn2binpad(s.get(), signature.data() + 32, 32) != 32) {
        return std::nullopt;
      }
      return signature;
    }
    static constexpr std::uint8_t kZero = 0;
    // Stepping K and V here makes the next candidate differ from the rejected one.
    hmac_sha256_into(k_mac.span(), {v.span(), {&kZero, 1}}, k_mac.bytes);
    hmac_sha256_into(k_mac.span(), {v.span()}, v.bytes);
  }
  return std::nullopt;
}

std::optional<std::string> vapid_audience(std::string_view endpoint) {
  auto url = parse_absolute_url(endpoint);
  if (!url || url->host.empty()) return std::nullopt;
  std::string audience = url->scheme + "://" + url->host;
  // A scheme other than these two gets 0, so a non-zero port named in its URL is kept. Port 443 is
  // dropped for https but kept for http.
  const std::uint16_t scheme_default = url->scheme == "https" ? 443 : url->scheme == "http" ? 80 : 0;
  if (url->port && *url->port != scheme_default) audience += ":" + std::to_string(*url->port);
  return audience;
}

std::optional<std::string> vapid_token(std::span<const std::uint8_t, 32> private_scalar_bytes,
                                       std::string_view audience, std::int64_t expires_unix,
                                       std::string_view subject) {
  Json claims = Json::object();
  // These names are inserted in alphabetical order, so an object that sorts its keys and one that
  // keeps insertion order print the same text.
  claims["aud"] = std::string(audience);
  claims["exp"] = expires_unix;
  claims["sub"] = std::string(subject);
  std::string signed_part = base64url_encode(std::string_view(R"({"typ":"JWT","alg":"ES256"})"));
  signed_part += '.';
  signed_part += base64url_encode(dump_json(claims));
  // The signature covers the encoded text with its dot, so that exact string must be sent on and
  // not be encoded again.
  auto signature = es256_sign(private_scalar_bytes, signed_part);
  if (!signature) return std::nullopt;
  return signed_part + "." + base64url_encode(std::span<const std::uint8_t>(*signature));
}

}  // namespace mossvane::companion
