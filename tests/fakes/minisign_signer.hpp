#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillon::testing {

std::string base64(std::string_view bytes);

// A minisign key pair made at test time, writing the public-key and signature files as minisign
// does, so that the updater can be tested without the maker's secret key.
class MinisignSigner {
 public:
  MinisignSigner();

  // Base64 of the public-key file, as the updater is configured with it.
  std::string public_key_base64() const;

  // The text of a .minisig file over `data`: prehashed ("ED", BLAKE2b-512) or over the data
  // itself ("Ed"), with the given trusted comment.
  std::string signature_file(std::string_view data, bool prehashed = true,
                             std::string_view trusted_comment = "timestamp:1700000000\tfile:package") const;
  // Base64 of signature_file(), as an update manifest carries it.
  std::string signature_base64(std::string_view data, bool prehashed = true) const;

  const std::array<unsigned char, 8>& key_id() const { return key_id_; }

 private:
  std::array<unsigned char, 8> key_id_{};
  std::array<unsigned char, 32> public_key_{};
  std::array<unsigned char, 64> secret_key_{};
};

}  // namespace quillon::testing
