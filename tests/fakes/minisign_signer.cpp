/*
 * Produces minisign-style keys and signatures with libsodium for tests. The constructor makes a
 * fresh Ed25519 key pair and a random key id, which both the public key and the signatures carry
 * so that a verifier can match them. A signature file holds two signatures: one over the data or
 * its hash, and one binding the trusted comment to the first. The base64 forms encode the whole
 * text file again, so their inner lines are encoded twice.
 */
#include "fakes/minisign_signer.hpp"

#include <stdexcept>
#include <vector>

#include <sodium.h>

namespace quillon::testing {
namespace {

std::string text_of(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes a terminating NUL: 3 bytes need 4 characters plus 1, so the
  // 5-character buffer is cut back to 4.
  text.resize(text.find('\0'));
  return text;
}

MinisignSigner::MinisignSigner() {
  // A repeated initialisation returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignSigner::public_key_base64() const {
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42 bytes, or 56 base64 characters.
  const std::string raw = "Ed" + text_of(key_id_.data(), key_id_.size()) + text_of(public_key_.data(), public_key_.size());
  return base64("untrusted comment: minisign public key made by a test\n" + base64(raw) + "\n");
}

std::string MinisignSigner::signature_file(std::string_view data, bool prehashed,
                                           std::string_view trusted_comment) const {
  std::array<unsigned char, 64> signature{};
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key_.data());
  } else {
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         secret_key_.data());
  }
  const std::string signature_line = std::string(prehashed ? "ED" : "Ed") + text_of(key_id_.data(), key_id_.size()) +
                                     text_of(signature.data(), signature.size());

  // The second signature covers the 64 raw signature bytes followed by the comment text, without
  // its "trusted comment: " label. Altering either part invalidates it.
  std::vector<unsigned char> global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<unsigned char, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), secret_key_.data());

  return "untrusted comment: signature from a test key\n" + base64(signature_line) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + base64(text_of(global.data(), global.size())) + "\n";
}

std::string MinisignSigner::signature_base64(std::string_view data, bool prehashed) const {
  return base64(signature_file(data, prehashed));
}

}  // namespace quillon::testing
