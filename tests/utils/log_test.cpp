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
#include "support/timing.hpp"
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

// A file over the size at start is begun anew, one within it kept; a record that would take a file
// past the size begins it anew first.
TEST(LogTargets, FileOverTheSizeLimitIsBegunAnewAndOneAtTheLimitKept) {
  struct Case {
    std::uintmax_t size;
    bool kept_at_start;
    bool kept_after_a_record;
  };
  for (const Case& c : {Case{40001, false, false}, Case{40000, true, false}, Case{39999, true, false},
                        Case{30000, true, true}, Case{0, true, true}}) {
    SCOPED_TRACE(c.size);
    TempDir folder;
    const std::string old_text(c.size, 'x');
    const std::vector<std::string> names = {"Tellaro Quillon.log", "logs.log"};
    for (const auto& name : names) std::ofstream(folder / name) << old_text;
    ::testing::internal::CaptureStdout();
    {
      OpenTargets targets(folder.path());
      for (const auto& name : names) {
        EXPECT_EQ(read_text_file(folder / name), c.kept_at_start ? old_text : "") << name;
      }
      logging::info("t", "fresh");
    }
    ::testing::internal::GetCapturedStdout();
    for (const auto& name : names) {
      const std::string text = read_text_file(folder / name);
      const std::string kept_part = c.kept_after_a_record ? old_text : "";
      ASSERT_GE(text.size(), kept_part.size());
      EXPECT_EQ(text.substr(0, kept_part.size()), kept_part) << name;
      EXPECT_EQ(lines_of(text.substr(kept_part.size())).size(), 1u) << name;
      EXPECT_LE(text.size(), logging::kMaxLogFileSize) << name;
    }
  }
}

// However much is logged, each file stays within its size, ends with the last record and begins
// with a whole one; the descriptors of the signal path write to the same files.
TEST(LogTargets, FilesStayWithinTheirSizeDuringARun) {
  TempDir folder;
  const std::vector<std::string> names = {"Tellaro Quillon.log", "logs.log"};
  ::testing::internal::CaptureStdout();
  {
    OpenTargets targets(folder.path());
    for (int i = 0; i < 3000; ++i) {
      logging::warn("tellaro_quillon::core::com::server::main", "record {} {}", i, std::string(i % 97, 'r'));
      for (const auto& name : names) {
        ASSERT_LE(std::filesystem::file_size(folder / name), logging::kMaxLogFileSize) << name << " at record " << i;
      }
    }
    logging::write_from_signal_handler(logging::Level::Error, "t", "from a signal");
  }
  ::testing::internal::GetCapturedStdout();
  for (const auto& name : names) {
    const auto lines = lines_of(read_text_file(folder / name));
    ASSERT_GE(lines.size(), 2u) << name;
    EXPECT_TRUE(std::regex_search(lines.front(), kLinePrefix)) << name << ": " << lines.front();
    EXPECT_NE(lines[lines.size() - 2].find("] record 2999 "), std::string::npos) << name;
    EXPECT_NE(lines.back().find("[ERROR] from a signal"), std::string::npos) << name;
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
  // Standard output has every record; each file the last ones, as many as its size holds.
  const std::vector<std::pair<std::string, bool>> targets = {
      {read_text_file(folder / "logs.log"), true}, {read_text_file(folder / "Tellaro Quillon.log"), true}, {out, false}};
  for (const auto& [text, file] : targets) {
    const auto lines = lines_of(text);
    if (file) {
      ASSERT_GE(lines.size(), 1u);
      ASSERT_LE(text.size(), logging::kMaxLogFileSize);
    } else {
      ASSERT_EQ(lines.size(), std::size_t(kThreads * kRecords));
    }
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

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Lines a peer can cause: the first of each address and kind is written, those after it within the
// interval are counted, and the count is written once the interval is over, with no line to carry
// it; the next line is written as the first.
TEST(PeerLines, OneLineAnIntervalForEachPeerAndKindThenTheCountLeftOut) {
  TempDir folder;
  const auto interval = testing::scaled(std::chrono::milliseconds(1500));
  ::testing::internal::CaptureStdout();
  {
    OpenTargets targets(folder.path());
    logging::PeerLines lines(interval);
    struct Case {
      std::string peer;
      std::string kind;
      int sent;
    };
    const std::vector<Case> cases = {{"127.0.0.3", "refused pairing requests (413)", 100},
                                     {"127.0.0.3", "refused pairing requests (503)", 50},
                                     {"127.0.0.4", "refused pairing requests (413)", 30}};
    const auto started = std::chrono::steady_clock::now();
    int made = 0;
    for (const Case& c : cases) {
      for (int i = 0; i < c.sent; ++i) {
        lines.write(logging::Level::Warn, "t", c.peer, c.kind, [&] {
          ++made;
          return "line of " + c.peer + " " + c.kind;
        });
      }
    }
    const bool within_interval = std::chrono::steady_clock::now() - started < interval;
    const std::string first = read_text_file(folder / "logs.log");
    if (within_interval) {
      EXPECT_EQ(made, 3);
      EXPECT_EQ(count_of(first, "\n"), 3u) << first;
    }
    for (const Case& c : cases) {
      EXPECT_EQ(count_of(first, "[WARN] line of " + c.peer + " " + c.kind), 1u) << first;
    }
    // The counts come when the interval is over, without another line.
    for (const Case& c : cases) {
      const std::string count = "[WARN] " + c.peer + ": " + std::to_string(c.sent - 1) + " more " + c.kind +
                                " were left out of the log";
      EXPECT_TRUE(testing::eventually([&] { return read_text_file(folder / "logs.log").find(count) != std::string::npos; },
                                      std::chrono::duration_cast<std::chrono::milliseconds>(4 * interval)))
          << count;
    }
    // The next line of one of them is written at once.
    lines.write(logging::Level::Warn, "t", "127.0.0.4", "refused pairing requests (413)", [] { return "again"; });
    EXPECT_EQ(count_of(read_text_file(folder / "logs.log"), "[WARN] again"), 1u);

    // What is left out when the lines go is written then.
    for (int i = 0; i < 5; ++i) {
      lines.write(logging::Level::Error, "t", "127.0.0.4", "refused pairing requests (413)", [] { return "gone"; });
    }
  }
  ::testing::internal::GetCapturedStdout();
  const std::string log = read_text_file(folder / "logs.log");
  EXPECT_EQ(count_of(log, "[WARN] 127.0.0.4: 5 more refused pairing requests (413) were left out of the log"), 1u)
      << log;
  EXPECT_EQ(count_of(log, "gone"), 0u);
}

// However many addresses send, what is kept of them is bounded: past the peers it keeps, lines of
// others are only counted, together.
TEST(PeerLines, LinesOfMorePeersThanAreKeptAreCountedTogether) {
  TempDir folder;
  ::testing::internal::CaptureStdout();
  {
    OpenTargets targets(folder.path());
    logging::PeerLines lines(std::chrono::hours(1));
    for (int i = 0; i < 5000; ++i) {
      lines.write(logging::Level::Warn, "t", "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                  "refused pairing requests (413)", [] { return "one"; });
    }
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "[WARN] one"), 4096u);
  EXPECT_EQ(count_of(out, "[WARN] 904 more lines of other peers were left out of the log"), 1u);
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
