/*
 * Reports the end of the process by an uncaught exception or a fatal signal as one "Panic
 * happened" error record, then lets the process die. install_panic_hook has to run first: it sets
 * both handlers and fills previous_actions, which both use on their way out. on_terminate formats
 * with fmt and goes through log_panic, while on_fatal_signal builds the same layout in a fixed
 * stack buffer, since allocating inside a signal handler could deadlock. They share the reporting
 * flag, so whichever comes first writes the record.
 */
#include "utils/panic.hpp"

#include <signal.h>
#include <ucontext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/log.hpp"

namespace quillon {
namespace {

// The position here is also the index into previous_actions, so install and restore have to walk
// the same array.
constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The dispositions found at install time, restored before a fatal signal is re-raised, so
// that the default action (or a sanitizer's report) still ends the process.
std::array<struct sigaction, kFatalSignals.size()> previous_actions{};

// One record per process: a failure while reporting a failure must not loop.
std::atomic_flag reporting = ATOMIC_FLAG_INIT;

std::string_view signal_name(int signal_number) noexcept {
  switch (signal_number) {
    case SIGSEGV: return "SIGSEGV (invalid memory reference)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
  }
  return "unknown signal";
}

// A signal that is not in kFatalSignals is left as it is.
void restore_previous_action(int signal_number) noexcept {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == signal_number) ::sigaction(signal_number, &previous_actions[i], nullptr);
  }
}

// Signal-safe text building: no allocation, no locale.
class SignalText {
 public:
  // Text past the 1024 bytes is cut off silently. size_ never exceeds the buffer's size, so the
  // subtraction cannot wrap.
  void append(std::string_view text) noexcept {
    const std::size_t count = std::min(text.size(), buffer_.size() - size_);
    std::memcpy(buffer_.data() + size_, text.data(), count);
    size_ += count;
  }
  // Digits come out lowest first and are appended backwards: 405 is stored as '5', '0', '4'. The
  // do loop runs at least once, so 0 gives "0".
  void append_decimal(unsigned long value) noexcept {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = char('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (count > 0) append(std::string_view(&digits[--count], 1));
  }
  // Takes four bits at a time without leading zeros, so 47 becomes "0x2f".
  void append_hex(std::uintptr_t value) noexcept {
    char digits[2 + 2 * sizeof(value)];
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value > 0);
    append("0x");
    while (count > 0) append(std::string_view(&digits[--count], 1));
  }
  std::string_view text() const noexcept { return {buffer_.data(), size_}; }

 private:
  std::array<char, 1024> buffer_{};
  std::size_t size_ = 0;
};

void on_fatal_signal(int signal_number, siginfo_t* info, void* context) {
  // Calls made while reporting can change errno, which the interrupted code would see if the
  // previous action lets it go on.
  const int saved_errno = errno;
  if (!reporting.test_and_set()) {
    // This is the place of the handler itself; the fault's own place is told by the addresses
    // appended below.
    constexpr std::source_location where = std::source_location::current();
    SignalText message;
    message.append("Panic happened : panicked at ");
    message.append(where.file_name());
    message.append(":");
    message.append_decimal(where.line());
    message.append(":");
    message.append_decimal(where.column());
    message.append(":\nfatal signal ");
    message.append(signal_name(signal_number));
    // si_addr holds a fault address only when the kernel raised the signal (si_code above 0). For
    // one sent by kill or raise, those bytes carry other data.
    if ((signal_number == SIGSEGV || signal_number == SIGBUS) && info->si_code > 0) {
      message.append(" at address ");
      message.append_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
#if defined(__x86_64__)
    if (context) {
      message.append(", instruction ");
      message.append_hex(std::uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]));
    }
#else
    (void)context;
#endif
    logging::write_from_signal_handler(logging::Level::Error, kPanicTarget, message.text());
  }
  // Has to come before the raise below. The signal stays blocked while this handler runs, so the
  // raised one is delivered on return and then meets the restored action.
  restore_previous_action(signal_number);
  errno = saved_errno;
  // A fault re-executes the faulting instruction on return and meets the restored action with
  // its real cause; a sent signal (abort, kill) has to be raised again.
  if (info->si_code <= 0) ::raise(signal_number);
}

[[noreturn]] void on_terminate() {
  constexpr std::source_location where = std::source_location::current();
  // When a report has already begun, this one is skipped and the process still aborts.
  if (!reporting.test_and_set()) {
    try {
      const std::exception_ptr failure = std::current_exception();
      log_panic(failure ? panic_description(failure, where)
                        : panic_description("terminate called without an active exception", where));
    } catch (...) {
      // Nothing more can be reported.
    }
  }
  // The record is written: abort without a second one from the SIGABRT handler.
  restore_previous_action(SIGABRT);
  std::abort();
}

}  // namespace

std::string panic_description(std::string_view text, const std::source_location& where) {
  std::string description =
      fmt::format("panicked at {}:{}:{}", where.file_name(), where.line(), where.column());
  if (!text.empty()) fmt::format_to(std::back_inserter(description), ":\n{}", text);
  return description;
}

// `failure` must not be null, because std::rethrow_exception has undefined behaviour then;
// on_terminate tests for it before calling.
std::string panic_description(const std::exception_ptr& failure,
                              const std::source_location& caught_at) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    // An Error brings its own place, so caught_at is not used here.
    return panic_description(error.what(), error.where());
  } catch (const std::exception& error) {
    return panic_description(error.what(), caught_at);
  } catch (...) {
    // Something thrown that is neither of the above has no text to show, so the description ends
    // after the column.
    return panic_description("", caught_at);
  }
}

// Allocates while formatting, so it is not for use in a signal handler.
void log_panic(std::string_view description) {
  logging::write(logging::Level::Error, kPanicTarget, fmt::format("Panic happened : {}", description));
}

void install_panic_hook() {
  static std::atomic_flag installed = ATOMIC_FLAG_INIT;
  // A second pass would save on_fatal_signal itself as the previous action, and restoring it would
  // lead back into the handler instead of ending the process.
  if (installed.test_and_set()) return;
  std::set_terminate(on_terminate);

  // Room to report a stack overflow of the main thread.
  static std::array<char, 64 * 1024> alternate_stack;
  // An alternate stack belongs to the thread that calls sigaltstack, so the main thread has to be
  // the one that installs the hook.
  stack_t stack{};
  stack.ss_sp = alternate_stack.data();
  stack.ss_size = alternate_stack.size();
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  // SA_SIGINFO selects the handler with three parameters; SA_ONSTACK moves it to the alternate
  // stack, without which an overflowed stack would leave it no room to run.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Only the signal being handled is blocked, so a different fatal signal can interrupt the
  // report; the reporting flag then keeps it from writing a second one.
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    ::sigaction(kFatalSignals[i], &action, &previous_actions[i]);
  }
}

}  // namespace quillon
