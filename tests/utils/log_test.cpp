#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "utils/log.hpp"

namespace quillon {
namespace {

using testing::TempDir;
using testing::read_text_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Closes the targets even when an assertion fails half-way.
struct OpenTargets {
  OpenTargets(const std::filesystem::path& folder) { logging::open_targets(folder.string(), "Tellaro Quillon"); }
  ~OpenTargets() { logging::close_targets(); }
};

const std::regex kLinePrefix(R"(^\[(\d{4})-(\d{2})-(\d{2})\]\[(\d{2}):(\d{2}):(\d{2})\]\[([^\]]+)\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\] )");

TEST(LogTargets, EveryLevelReachesStdoutAndBothFilesWithTheSameLines) {
  TempDir folder;
  ::testing::internal::CaptureStdout();
  {
    OpenTargets targets(folder.path() / "logs");
    logging::error("tellaro_quillon::core::init", "one {}", 1);
    logging::warn("tellaro_quillon::core::init", "two");
    logging::info("tellaro_quillon::core::init", "three");
    logging::debug("tellaro_quillon::core::init", "four");
    logging::trace("tellaro_quillon::core::init", "five\nsecond line\n  third line");
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string product = read_text_file(folder.path() / "logs" / "Tellaro Quillon.log");
  const std::string extra = read_text_file(folder.path() / "logs" / "logs.log");

  EXPECT_EQ(product, extra);
  EXPECT_EQ(product, out);
  const auto lines = lines_of(product);
  ASSERT_EQ(lines.size(), 7u);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"ERROR", "one 1"}, {"WARN", "two"}, {"INFO", "three"}, {"DEBUG", "four"}, {"TRACE", "five"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines[i], match, kLinePrefix)) << lines[i];
    EXPECT_EQ(match[7], "tellaro_quillon::core::init");
    EXPECT_EQ(match[8], expected[i].first);
    EXPECT_EQ(match.suffix(), expected[i].second);
  }
  // Continuation lines of a multi-line message carry no prefix.
  EXPECT_EQ(lines[5], "second line");
  EXPECT_EQ(lines[6], "  third line");
  EXPECT_EQ(product.back(), '\n');
  EXPECT_EQ(product.find('\r'), std::string::npos);
}

TEST(LogTargets, TimesAreUtc) {
  TempDir folder;
  // The fine clock, as the logger uses: time() reads a coarse clock that can lag a second edge.
  const auto now_seconds = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  const std::time_t before = now_seconds();
  {
    ::testing::internal::CaptureStdout();
    OpenTargets targets(folder.path());
    logging::info("t", "now");
  }
  ::testing::internal::GetCapturedStdout();
  const std::time_t after = now_seconds();
  std::smatch match;
  const std::string line = read_text_file(folder.path() / "logs.log");
  ASSERT_TRUE(std::regex_search(line, match, kLinePrefix)) << line;
  std::tm written{};
  written.tm_year = std::stoi(match[1]) - 1900;
  written.tm_mon = std::stoi(match[2]) - 1;
  written.tm_mday = std::stoi(match[3]);
  written.tm_hour = std::stoi(match[4]);
  written.tm_min = std::stoi(match[5]);
  written.tm_sec = std::stoi(match[6]);
  const std::time_t stamp = timegm(&written);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

TEST(LogTargets, FileOverTheSizeLimitIsBegunAnewAndOneAtTheLimitKept) {
  struct Case {
    std::uintmax_t size;
    bool kept;
  };
  for (const Case& c : {Case{40001, false}, Case{40000, true}, Case{0, true}, Case{39999, true}}) {
    SCOPED_TRACE(c.size);
    TempDir folder;
    const std::string old_text(c.size, 'x');
    for (const char* name : {"Tellaro Quillon.log", "logs.log"}) std::ofstream(folder / name) << old_text;
    ::testing::internal::CaptureStdout();
    {
      OpenTargets targets(folder.path());
      logging::info("t", "fresh");
    }
    ::testing::internal::GetCapturedStdout();
    for (const char* name : {"Tellaro Quillon.log", "logs.log"}) {
      const std::string text = read_text_file(folder / name);
      const std::string kept_part = c.kept ? old_text : "";
      ASSERT_GE(text.size(), kept_part.size());
      EXPECT_EQ(text.substr(0, kept_part.size()), kept_part) << name;
      EXPECT_EQ(lines_of(text.substr(kept_part.size())).size(), 1u) << name;
    }
  }
}

TEST(LogTargets, FolderIsCreatedWithItsParents) {
  TempDir folder;
  ::testing::internal::CaptureStdout();
  { OpenTargets targets(folder.path() / "a" / "b" / "logs"); }
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "a" / "b" / "logs" / "logs.log"));
}

TEST(LogTargets, UnopenableFolderFails) {
  TempDir folder;
  std::ofstream(folder / "file") << "not a folder";
  EXPECT_THROW(logging::open_targets((folder / "file").string(), "Tellaro Quillon"), std::exception);
}

TEST(LogTargets, ConcurrentRecordsStayWholeLines) {
  TempDir folder;
  constexpr int kThreads = 8;
  constexpr int kRecords = 300;
  ::testing::internal::CaptureStdout();
  {
    OpenTargets targets(folder.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kRecords; ++i) logging::info("t", "{}-{}-{}", t, i, std::string(500, char('a' + t)));
      });
    }
    for (auto& thread : threads) thread.join();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  for (const std::string& text : {read_text_file(folder / "logs.log"), read_text_file(folder / "Tellaro Quillon.log"), out}) {
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), std::size_t(kThreads * kRecords));
    const std::regex whole(R"(^\[[-0-9]{10}\]\[[:0-9]{8}\]\[t\]\[INFO\] (\d)-\d+-([a-h])\2{499}$)");
    for (const auto& line : lines) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, whole)) << line.substr(0, 80);
      EXPECT_EQ(match[2].str()[0], char('a' + std::stoi(match[1])));
    }
  }
}

TEST(LogTargets, RecordsBeforeOpeningGoToStandardError) {
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  logging::warn("tellaro_quillon::lib", "early");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_TRUE(std::regex_search(err, kLinePrefix)) << err;
  EXPECT_NE(err.find("[tellaro_quillon::lib][WARN] early\n"), std::string::npos);
}

TEST(LogTargets, SignalPathWritesTheSameLineFormat) {
  TempDir folder;
  ::testing::internal::CaptureStdout();
  {
    OpenTargets targets(folder.path());
    logging::write_from_signal_handler(logging::Level::Error, "tellaro_quillon::utils::panic", "a\nb");
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string file = read_text_file(folder / "logs.log");
  EXPECT_EQ(file, read_text_file(folder / "Tellaro Quillon.log"));
  EXPECT_EQ(file, out);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(file, match, kLinePrefix)) << file;
  EXPECT_EQ(match[8], "ERROR");
  EXPECT_EQ(match.suffix(), "a\nb\n");
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  EXPECT_EQ(std::stoi(match[1]), utc.tm_year + 1900);
}

}  // namespace
}  // namespace quillon
