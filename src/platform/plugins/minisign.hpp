#pragma once

#include <array>
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace quillon::platform {

// A signature or key that does not verify or cannot be read; the message says which.
class SignatureError : public Error {
 public:
  using Error::Error;
};

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// Reads the Base64 text of a minisign public-key file (an "untrusted comment:" line, then the
// key line). Throws SignatureError.
MinisignPublicKey parse_minisign_public_key(std::string_view file_base64);

// The key id as minisign prints it (16 upper-case hex digits).
std::string minisign_key_id_text(const std::array<unsigned char, 8>& key_id);

// Checks `signature_base64`, the Base64 text of a .minisig file, over `data`: the key id, the
// Ed25519 signature of the data ("Ed") or of its BLAKE2b-512 hash ("ED"), and the global
// signature over the trusted comment. Throws SignatureError when any part fails.
void verify_minisign(std::string_view data, std::string_view signature_base64, const MinisignPublicKey& key);

}  // namespace quillon::platform
