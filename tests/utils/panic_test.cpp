/*
 * Makes a process fail on purpose and checks what the failure leaves in the log files. A death
 * test runs its failing block in a child process: the child opens the log targets in a temporary
 * folder, usually installs the hook, then fails, and the parent reads the files once the child is
 * gone. The folder is thus the one thing both sides share. The last test stays in its own process,
 * because a failing pool task is logged without ending it.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "utils/error.hpp"
#include "utils/log.hpp"
#include "utils/panic.hpp"
#include "utils/tasks.hpp"

namespace quillon {
namespace {

using testing::TempDir;
using testing::read_text_file;

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

const std::string kRecordStart = "[tellaro_quillon::utils::panic][ERROR] Panic happened : panicked at ";

// The child of a death test opens its own targets in `folder`, installs the hook and fails.
void start_logging(const std::filesystem::path& folder) {
  logging::open_targets(folder.string(), "Tellaro Quillon");
  install_panic_hook();
}

// A real fault (a null write would be caught by the undefined-behaviour sanitizer first).
volatile int* protected_page() {
  // PROT_NONE maps the page but forbids reads and writes, so the pointer is non-null and the first
  // store through it raises SIGSEGV.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return static_cast<volatile int*>(page);
}

// Accepts death by signal as well as a nonzero exit code, and refuses only a clean exit(0).
bool ended_abnormally(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

TEST(PanicHookDeathTest, UncaughtExceptionOnAThreadIsOneRecordWithItsPlace) {
  TempDir folder;
  EXPECT_EXIT(
      {
        start_logging(folder.path());
        std::thread([] { throw Error("the thread failed"); }).join();
      },
      ended_abnormally, "");
  const std::string log = read_text_file(folder / "Tellaro Quillon.log");
  // An exception leaving a thread leads to std::terminate, and SIGABRT has a record of its own in
  // the signal test; a count of one rules out two records for one failure.
  EXPECT_EQ(count_of(log, "Panic happened"), 1u) << log;
  const std::regex record(R"(\]\[tellaro_quillon::utils::panic\]\[ERROR\] Panic happened : panicked at )"
                          R"([^\n]*panic_test\.cpp:\d+:\d+:\nthe thread failed\n)");
  EXPECT_TRUE(std::regex_search(log, record)) << log;
  EXPECT_EQ(log, read_text_file(folder / "logs.log"));
}

TEST(PanicHookDeathTest, StandardExceptionIsNamedWithItsText) {
  TempDir folder;
  EXPECT_EXIT(
      {
        start_logging(folder.path());
        std::thread([] { throw std::runtime_error("plain failure"); }).join();
      },
      ended_abnormally, "");
  const std::string log = read_text_file(folder / "logs.log");
  EXPECT_EQ(count_of(log, kRecordStart), 1u) << log;
  // Only the end of the place is matched here, since a std::runtime_error does not carry where it
  // was thrown.
  EXPECT_NE(log.find(":\nplain failure\n"), std::string::npos) << log;
}

TEST(PanicHookDeathTest, FatalSignalsAreOneRecordAndStillEndTheProcess) {
  struct Case {
    const char* name;
    void (*fail)();
    const char* text;
  };
  const Case cases[] = {
      {"write to a protected page", [] { *protected_page() = 1; }, "fatal signal SIGSEGV (invalid memory reference) at address 0x"},
      {"abort", [] { std::abort(); }, "fatal signal SIGABRT"},
      {"raised SIGFPE", [] { std::raise(SIGFPE); }, "fatal signal SIGFPE"},
      {"raised SIGBUS", [] { std::raise(SIGBUS); }, "fatal signal SIGBUS"},
      {"raised SIGILL", [] { std::raise(SIGILL); }, "fatal signal SIGILL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the count at one; a shared log could hold the records of
    // earlier signals.
    TempDir folder;
    EXPECT_EXIT(
        {
          start_logging(folder.path());
          c.fail();
        },
        ended_abnormally, "");
    const std::string log = read_text_file(folder / "Tellaro Quillon.log");
    EXPECT_EQ(count_of(log, kRecordStart), 1u) << log;
    EXPECT_NE(log.find(c.text), std::string::npos) << log;
    EXPECT_EQ(log, read_text_file(folder / "logs.log"));
  }
}

TEST(PanicHookDeathTest, FailureBeforeInstallGoesToStandardErrorOnly) {
  TempDir folder;
  EXPECT_DEATH(
      {
        logging::open_targets(folder.path().string(), "Tellaro Quillon");
        std::thread([] { throw std::runtime_error("too early"); }).join();
      },
      "too early");
  // The targets were open when the thread failed, yet without the hook nothing reaches them.
  EXPECT_EQ(read_text_file(folder / "logs.log"), "");
}

TEST(PanicHook, FailedWorkerTaskIsLoggedAndTheProcessGoesOn) {
  TempDir folder;
  ::testing::internal::CaptureStdout();
  logging::open_targets(folder.path().string(), "Tellaro Quillon");
  spawn_task([] { throw Error("task failed"); });
  // The task must have failed and been logged before the targets close and the file is read.
  join_tasks();
  logging::close_targets();
  ::testing::internal::GetCapturedStdout();
  const std::string log = read_text_file(folder / "logs.log");
  const std::regex record(R"(\[ERROR\] Panic happened : panicked at [^\n]*panic_test\.cpp:\d+:\d+:\ntask failed\n$)");
  EXPECT_TRUE(std::regex_search(log, record)) << log;
}

}  // namespace
}  // namespace quillon
