#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Compact JSON written straight into a growing text buffer: no tree is built on the way.
namespace quillon::json {

// A JSON string: quotation mark and reverse solidus escaped, the short escapes \b \t \n \f \r,
// other control characters as \u00xx; everything else (solidus, U+007F, non-ASCII) unchanged.
void write_string(std::string& out, std::string_view text);

void write_bool(std::string& out, bool value);
void write_null(std::string& out);
void write_int(std::string& out, std::int64_t value);
void write_uint(std::string& out, std::uint64_t value);

// The shortest text that reads back as the same double, laid out as 36.0, 36.6, 0.001, 1e21,
// 1.5e-7; null for NaN and infinities.
void write_f64(std::string& out, double value);

// The float text of write_f64 for a finite value ("NaN", "inf" and "-inf" otherwise); also
// the number shown in reader errors.
std::string format_f64(double value);

}  // namespace quillon::json
