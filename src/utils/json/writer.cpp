/*
 * Appends JSON scalars to the end of a caller's string, leaving what is already there untouched.
 * Commas, colons and brackets are the caller's part. Numbers go through std::to_chars, which does
 * not depend on the locale; for a double, write_f64 deals with the sign, zero and non-finite
 * values, and append_shortest lays out the digits of what remains.
 */
#include "utils/json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace quillon::json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Appends the shortest round-trip form of a finite, non-zero magnitude.
void append_shortest(std::string& out, double magnitude) {
  // Scientific form of the shortest digits, such as "3.66e+01"; only the digits and the
  // exponent are taken from it.
  std::array<char, 64> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific);
  (void)error;  // 64 bytes always hold a double's shortest form.
  std::string digits;
  int exponent = 0;
  const char* p = buffer.data();
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits.push_back(*p);
  }
  // from_chars accepts a minus sign but no plus sign, so a plus is stepped over.
  if (p != end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);

  // The value is 0.d1d2...dn x 10^point.
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;
  // "1e+02" has the digit 1 and point 3, so two zeros are added: 100.0. The ".0" keeps a whole
  // number recognisable as a float. From point 17 on, the exponent form takes over: 1e16.
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  // Start of the run not yet copied. Plain bytes are appended in runs, when an escape or the end
  // of the text is met.
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that non-ASCII bytes compare above 0x20 and pass unchanged.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 0xF];
    }
  }
  out.append(text, plain_from);
  out += '"';
}

void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void write_null(std::string& out) { out += "null"; }

void write_int(std::string& out, std::int64_t value) {
  // Either 64-bit type needs at most 20 characters, sign included. to_chars writes no terminator,
  // so the text ends at result.ptr.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

void write_uint(std::string& out, std::uint64_t value) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

void write_f64(std::string& out, double value) {
  // Tested before the sign, as a NaN or infinity may have its sign bit set and "-null" is not
  // JSON.
  if (!std::isfinite(value)) {
    write_null(out);
    return;
  }
  // signbit, unlike a comparison with zero, also sees negative zero, which is written as -0.0.
  if (std::signbit(value)) out += '-';
  if (value == 0.0) {
    out += "0.0";
    return;
  }
  append_shortest(out, std::fabs(value));
}

std::string format_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string text;
  write_f64(text, value);
  return text;
}

}  // namespace quillon::json
