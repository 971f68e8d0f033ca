#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::string_view kPanicTarget = "tellaro_quillon::utils::panic";

// "panicked at <file>:<line>:<column>" and, when there is a text, ":\n<text>".
std::string panic_description(std::string_view text, const std::source_location& where);

// The description of an escaped exception; `caught_at` names the place when the exception
// does not carry one.
std::string panic_description(const std::exception_ptr& failure,
                              const std::source_location& caught_at);

// Writes "Panic happened : <description>" at error level.
void log_panic(std::string_view description);

// Routes uncaught exceptions (std::terminate) and fatal signals of every thread to log_panic.
void install_panic_hook();

}  // namespace quillon
