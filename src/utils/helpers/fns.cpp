/*
 * Text helpers that keep no state between calls and report unusable input through their result:
 * false, nullopt or an empty value. The version check drops the first character, then peels the
 * rest from the right, build metadata first, pre-release next, and compares the three numbers left
 * with a fixed range. The blank check walks the text one UTF-8 sequence at a time, decoding each
 * to a code point before classifying it.
 */
#include "utils/helpers/fns.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "platform/paths.hpp"
#include "utils/json/utf8.hpp"

namespace quillon {
namespace {

// The code point of a well-formed UTF-8 sequence of `length` bytes.
char32_t decode_utf8(std::string_view sequence, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  if (length == 1) return byte(0);
  // The mask drops the length marker bits of the first byte. E3 80 80 has length 3, so the mask is
  // 0x0F: 3, then 0xC0, then 0x3000.
  char32_t code = byte(0) & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3F);
  return code;
}

// Not quite Unicode's White_Space property: U+FEFF counts here and U+0085 does not.
bool is_white_space(char32_t code) {
  switch (code) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000: case 0xFEFF:
      return true;
    default:
      return code >= 0x2000 && code <= 0x200A;
  }
}

// Pre-release identifiers are checked but not kept, so two pre-releases of one version look alike.
struct SemanticVersion {
  std::array<std::uint64_t, 3> numbers{};
  bool has_pre_release = false;
};

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A major, minor or patch number: digits only, no leading zero, fits in 64 bits.
std::optional<std::uint64_t> parse_version_number(std::string_view text) {
  if (!is_all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161, digit 5 still fits and digit 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; numeric ones in a pre-release may not
// have a leading zero.
bool valid_identifiers(std::string_view text, bool numeric_leading_zero_allowed) {
  while (true) {
    const auto dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    if (identifier.empty()) return false;
    for (char c : identifier) {
      if (!is_identifier_char(c)) return false;
    }
    if (!numeric_leading_zero_allowed && is_all_digits(identifier) && identifier.size() > 1 && identifier[0] == '0') {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The plus goes first because build metadata may hold dashes: in "1.0.0+a-b" the dash starts no
  // pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(plus + 1), true)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    if (!valid_identifiers(text.substr(dash + 1), false)) return std::nullopt;
    version.has_pre_release = true;
    text = text.substr(0, dash);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto number = parse_version_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    version.numbers[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return version;
}

}  // namespace

std::vector<std::string> split_comma_list(std::string_view text) {
  // ",a,,b" gives "a", "", "b"; "a," gives "a" and ""; "," alone gives nothing.
  if (!text.empty() && text.front() == ',') text.remove_prefix(1);
  if (text.empty()) return {};
  std::vector<std::string> pieces;
  while (true) {
    const auto comma = text.find(',');
    pieces.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

bool is_compatible_version(std::string_view text) {
  // substr(1) throws on an empty text.
  if (text.empty()) return false;
  const auto version = parse_semantic_version(text.substr(1));
  if (!version) return false;
  // Neither bound names a pre-release, so no pre-release version can satisfy the requirement.
  if (version->has_pre_release) return false;
  constexpr std::array<std::uint64_t, 3> kLowest{2, 0, 0};
  constexpr std::array<std::uint64_t, 3> kFirstIncompatible{3, 2, 0};
  // Arrays compare element by element from the major number: 2.10.0 and 3.1.9 pass, 3.2.0 does
  // not.
  return version->numbers >= kLowest && version->numbers < kFirstIncompatible;
}

std::string get_local_ip_text() {
  const auto lookup = platform::get_local_ipv4();
  if (const auto* address = std::get_if<platform::Ipv4Address>(&lookup)) return address->dotted();
  return {};
}

bool is_blank(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = json::utf8_sequence_length(text);
    // A length of 0 must end the loop, as removing nothing would repeat it forever; such text
    // counts as not blank.
    if (length == 0 || !is_white_space(decode_utf8(text, length))) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace quillon
