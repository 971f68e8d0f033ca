/*
 * Decodes minisign public keys and signatures and checks Ed25519 signatures over data with
 * libsodium. Input is Base64 twice over: the outer layer gives a small text file, and single lines
 * of that file are Base64 again. verify_minisign takes the key that parse_minisign_public_key
 * returns and checks layout, algorithm, key id, data signature and global signature in that order.
 * A failed check throws SignatureError, so a normal return is what tells the caller that the data
 * verified.
 */
#include "platform/plugins/minisign.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

namespace quillon::platform {
namespace {

// The trailing space is part of both prefixes, so a comment line that ends at the colon is
// refused.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;
constexpr std::size_t kHashBytes = crypto_generichash_BYTES_MAX;  // BLAKE2b-512

// sodium_init returns 1 when the library is already running, so repeated calls are fine; only a
// negative result is a failure.
void init_sodium() {
  if (sodium_init() < 0) throw SignatureError("The signature library could not start");
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Padding counts as a letter here; whether "=" stands in the right place is left to the decoder.
bool is_base64_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

// Blanks around the text are dropped, but one inside it is an error. `what` only names the input
// in the message. Callers check the decoded length.
std::vector<unsigned char> decode_base64(std::string_view text, std::string_view what) {
  text = trim(text);
  // libsodium's decoder takes some bytes above 0x7f for Base64 letters; only ASCII is Base64.
  if (!std::ranges::all_of(text, [](char c) { return is_base64_char(static_cast<unsigned char>(c)); })) {
    throw SignatureError(fmt::format("The {} is not valid Base64", what));
  }
  // Four letters give three bytes, and the extra 3 leaves room for an incomplete last group: 56
  // letters get a 45-byte buffer for 42 bytes.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // The decoder can stop early and still report success, for instance after padding in the middle,
  // so `end` must also have reached the end of the text.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    throw SignatureError(fmt::format("The {} is not valid Base64", what));
  }
  bytes.resize(length);
  return bytes;
}

// The lines of a minisign file, without line ends; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the caller's decoded buffer must outlive them. "a\r\nb\n\n"
  // gives "a" and "b"; an empty line in the middle stays and counts towards the line total.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// `signature` must point to 64 readable bytes; callers check the length first.
bool verify(const unsigned char* signature, const unsigned char* message, std::size_t length,
            const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature, message, length, key.key.data()) == 0;
}

}  // namespace

std::string minisign_key_id_text(const std::array<unsigned char, 8>& key_id) {
  // Stored little-endian, printed as a number.
  std::string text;
  // Walks from the last byte to the first: the bytes 01 02 03 04 05 06 07 08 print as
  // "0807060504030201".
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) text += fmt::format("{:02X}", *byte);
  return text;
}

MinisignPublicKey parse_minisign_public_key(std::string_view file_base64) {
  const auto file = decode_base64(file_base64, "update public key");
  const auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    throw SignatureError("The update public key is not a minisign public key");
  }
  const auto raw = decode_base64(lines[1], "update public key");
  // 42 bytes: two algorithm letters, eight of key id, 32 of key. The size is tested first so that
  // the letters can be indexed. Keys carry "Ed" even when they check "ED" signatures.
  if (raw.size() != 2 + 8 + 32 || raw[0] != 'E' || raw[1] != 'd') {
    throw SignatureError("The update public key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.key.begin());
  return key;
}

void verify_minisign(std::string_view data, std::string_view signature_base64, const MinisignPublicKey& key) {
  init_sodium();
  const auto file = decode_base64(signature_base64, "update signature");
  const auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  // Exactly four lines: untrusted comment, data signature, trusted comment, global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    throw SignatureError("The update signature is not a minisign signature");
  }
  const auto signature = decode_base64(lines[1], "update signature");
  // 74 bytes in all; the indexing and the fixed offsets below rely on this check.
  if (signature.size() != 2 + 8 + kSignatureBytes) throw SignatureError("The update signature has the wrong length");
  const bool prehashed = signature[0] == 'E' && signature[1] == 'D';
  if (!prehashed && !(signature[0] == 'E' && signature[1] == 'd')) {
    throw SignatureError("The update signature uses an unknown algorithm");
  }
  // Compared before any cryptography so that a wrong key gets a message naming both ids. A match
  // proves nothing yet; the signatures still decide.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), signature.begin() + 2)) {
    std::array<unsigned char, 8> signer{};
    std::copy_n(signature.begin() + 2, 8, signer.begin());
    throw SignatureError(fmt::format("The update was signed with key {}, not with the trusted key {}",
                                     minisign_key_id_text(signer), minisign_key_id_text(key.key_id)));
  }
  const unsigned char* data_signature = signature.data() + 10;

  bool data_verified = false;
  if (prehashed) {
    // For "ED" the signed message is the 64-byte hash, not the data. The null pointer and 0 mean
    // an unkeyed hash.
    std::array<unsigned char, kHashBytes> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    data_verified = verify(data_signature, hash.data(), hash.size(), key);
  } else {
    data_verified = verify(data_signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key);
  }
  if (!data_verified) throw SignatureError("The update package does not match its signature");

  // The trusted comment is signed together with the data signature.
  const auto global = decode_base64(lines[3], "update signature");
  // The global signature is a bare 64 bytes, without algorithm letters or key id in front.
  if (global.size() != kSignatureBytes) throw SignatureError("The update signature has the wrong length");
  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  // The signed message is the 64 signature bytes followed by the comment text without its prefix
  // and line end. This ties the comment to this one data signature, so it cannot be moved to
  // another.
  std::vector<unsigned char> signed_comment(data_signature, data_signature + kSignatureBytes);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (!verify(global.data(), signed_comment.data(), signed_comment.size(), key)) {
    throw SignatureError("The trusted comment of the update signature does not verify");
  }
}

}  // namespace quillon::platform
