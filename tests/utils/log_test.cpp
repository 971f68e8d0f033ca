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
// past the size during the run makes it the older file first, and begins a new one.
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
    const std::vector<std::string> names = {"Tellaro Quillon", "logs"};
    for (const auto& name : names) std::ofstream(folder / (name + ".log")) << old_text;
    ::testing::internal::CaptureStdout();
    {
      OpenTargets targets(folder.path());
      for (const auto& name : names) {
        EXPECT_EQ(read_text_file(folder / (name + ".log")), c.kept_at_start ? old_text : "") << name;
      }
      logging::info("t", "fresh");
    }
    ::testing::internal::GetCapturedStdout();
    for (const auto& name : names) {
      const std::string text = read_text_file(folder / (name + ".log"));
      const std::string kept_part = c.kept_after_a_record ? old_text : "";
      ASSERT_GE(text.size(), kept_part.size());
      EXPECT_EQ(text.substr(0, kept_part.size()), kept_part) << name;
      EXPECT_EQ(lines_of(text.substr(kept_part.size())).size(), 1u) << name;
      EXPECT_LE(text.size(), logging::kMaxLogFileSize) << name;
      // Only a file begun anew during the run is kept as the older one.
      const auto older = folder / (name + ".1.log");
      if (c.kept_at_start && !c.kept_after_a_record) {
        EXPECT_EQ(read_text_file(older), old_text) << name;
      } else {
        EXPECT_FALSE(std::filesystem::exists(older)) << name;
      }
    }
  }
}

// However much is logged, each file stays within its size, ends with the last record and begins
// with a whole one; the older file holds the records just before the newer one's; the descriptors
// of the signal path write to the newer file.
TEST(LogTargets, FilesStayWithinTheirSizeDuringARun) {
  TempDir folder;
  const std::vector<std::string> names = {"Tellaro Quillon", "logs"};
  ::testing::internal::CaptureStdout();
  {
    OpenTargets targets(folder.path());
    for (int i = 0; i < 3000; ++i) {
      logging::warn("tellaro_quillon::core::com::server::main", "record {} {}", i, std::string(i % 97, 'r'));
      for (const auto& name : names) {
        ASSERT_LE(std::filesystem::file_size(folder / (name + ".log")), logging::kMaxLogFileSize)
            << name << " at record " << i;
      }
    }
    logging::write_from_signal_handler(logging::Level::Error, "t", "from a signal");
  }
  ::testing::internal::GetCapturedStdout();
  const std::regex record_number(R"(\] record (\d+) )");
  const auto number_of = [&](const std::string& line) {
    std::smatch match;
    return std::regex_search(line, match, record_number) ? std::stoi(match[1]) : -1;
  };
  for (const auto& name : names) {
    const std::string older_text = read_text_file(folder / (name + ".1.log"));
    EXPECT_LE(older_text.size(), logging::kMaxLogFileSize) << name;
    const auto older = lines_of(older_text);
    const auto lines = lines_of(read_text_file(folder / (name + ".log")));
    ASSERT_GE(lines.size(), 2u) << name;
    ASSERT_FALSE(older.empty()) << name;
    EXPECT_TRUE(std::regex_search(lines.front(), kLinePrefix)) << name << ": " << lines.front();
    EXPECT_EQ(number_of(older.back()) + 1, number_of(lines.front())) << name;
    EXPECT_NE(lines[lines.size() - 2].find("] record 2999 "), std::string::npos) << name;
    EXPECT_NE(lines.back().find("[ERROR] from a signal"), std::string::npos) << name;
    EXPECT_EQ(older_text.find("from a signal"), std::string::npos) << name;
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

// The bytes of the lines that peers cause, written in `log`: every line but the program's own
// (those of target "own").
std::size_t peer_bytes(const std::string& log) {
  std::size_t bytes = 0;
  for (const auto& line : lines_of(log)) {
    if (line.find("][own][") == std::string::npos) bytes += line.size() + 1;
  }
  return bytes;
}

// The sum of the numbers that `pattern` (one group) finds in `text`.
std::uint64_t sum_of(const std::string& text, const std::regex& pattern) {
  std::uint64_t sum = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) sum += std::stoull((*it)[1]);
  return sum;
}

// However many addresses send, what is written of them in an interval stays within a sixtieth of a
// log file; the others are counted together. A long message is cut on a character's boundary.
TEST(PeerLines, LinesOfManyPeersInAnIntervalAreBoundedAndTheRestCountedTogether) {
  TempDir folder;
  ::testing::internal::CaptureStdout();
  {
    OpenTargets targets(folder.path());
    logging::PeerLines lines(std::chrono::hours(1));
    lines.write(logging::Level::Warn, "t", "10.9.9.9", "refused pairing requests (413)",
                [] { return std::string(5000, 'y') + "\u00e9"; });
    lines.write(logging::Level::Warn, "t", "10.9.9.8", "refused pairing requests (413)", [] {
      std::string long_text;
      for (int i = 0; i < 5000; ++i) long_text += "\u00e9";
      return long_text;
    });
    for (int i = 0; i < 5000; ++i) {
      lines.write(logging::Level::Warn, "t", "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                  "refused pairing requests (413)", [] { return "one"; });
    }
    const std::string log = read_text_file(folder / "logs.log");
    EXPECT_LE(peer_bytes(log), logging::kMaxLogFileSize / 60) << log;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::regex cut(R"(\[WARN\] (y+|(?:\xc3\xa9)+)\xe2\x80\xa6\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(out, match, cut)) << out;
  EXPECT_LE(match[1].length() + 3, 300);
  const std::uint64_t written = count_of(out, "[WARN] one");
  const std::uint64_t long_written = count_of(out, "\xe2\x80\xa6\n");
  EXPECT_GE(written, 1u);
  EXPECT_EQ(count_of(out, "[WARN] " + std::to_string(5002 - written - long_written) +
                              " more lines of peers were left out of the log"),
            1u)
      << out;
}

// A stranger refused from 300 addresses, again and again, leaves the log's first line where it was:
// in the older file once the log has rotated.
TEST(PeerLines, RefusalsFromThreeHundredAddressesLeaveTheFirstLineInTheOlderFile) {
  TempDir folder;
  ::testing::internal::CaptureStdout();
  {
    OpenTargets targets(folder.path());
    logging::info("own", "the first line");
    // The program's own lines take the file to just under its size.
    for (int i = 0; std::filesystem::file_size(folder / "logs.log") < logging::kMaxLogFileSize - 100; ++i) {
      logging::info("own", "line {}", i);
    }
    for (int round = 0; round < 10; ++round) {
      for (int i = 0; i < 300; ++i) {
        const std::string address = "10.0." + std::to_string(i / 100) + "." + std::to_string(i % 100);
        logging::warn_from_peer("tellaro_quillon::core::com::server::main", address, "refused pairing requests (413)",
                                "A pairing request from {} was refused (413): {}", address,
                                "The pairing request is too large");
      }
    }
  }
  ::testing::internal::GetCapturedStdout();
  for (const std::string name : {"Tellaro Quillon", "logs"}) {
    const auto older = lines_of(read_text_file(folder / (name + ".1.log")));
    ASSERT_FALSE(older.empty()) << name;
    EXPECT_NE(older.front().find("[own][INFO] the first line"), std::string::npos) << name << ": " << older.front();
  }
}

// Peers at it for many intervals: in none do their lines take more than a sixtieth of a log file
// (with the count of the rest), so that an hour of a minute's intervals cannot push the first line
// out of the older file; and every line is written or counted.
TEST(PeerLines, ManyIntervalsOfPeersStayWithinTheirShareAndEveryLineIsCounted) {
  TempDir folder;
  const auto interval = std::chrono::milliseconds(50);
  constexpr int kIntervals = 40;
  std::uint64_t sent = 0;
  ::testing::internal::CaptureStdout();
  {
    OpenTargets targets(folder.path());
    logging::info("own", "the first line");
    logging::PeerLines lines(interval);
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < kIntervals * interval) {
      for (int i = 0; i < 300; ++i) {
        const std::string address = "10.0." + std::to_string(i / 100) + "." + std::to_string(i % 100);
        lines.write(logging::Level::Warn, "tellaro_quillon::core::com::server::main", address,
                    "refused pairing requests (413)", [&] { return "A pairing request from " + address + " was refused"; });
        ++sent;
      }
    }
    // The counts due come by themselves; until now every line was within the intervals' share.
    std::this_thread::sleep_for(3 * interval);
    const auto spent = std::chrono::steady_clock::now() - started;
    const std::string log = read_text_file(folder / "logs.1.log") + read_text_file(folder / "logs.log");
    const auto intervals = static_cast<std::size_t>(spent / interval) + 1;
    EXPECT_LE(peer_bytes(log), intervals * (logging::kMaxLogFileSize / 60)) << intervals << " intervals";
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::uint64_t written = count_of(out, "] A pairing request from ");
  const std::uint64_t counted = sum_of(out, std::regex(R"(\] 10\.0\.\d+\.\d+: (\d+) more refused pairing requests)"));
  const std::uint64_t rest = sum_of(out, std::regex(R"(\] (\d+) more lines of peers were left out of the log)"));
  EXPECT_EQ(written + counted + rest, sent);
  EXPECT_GT(rest, 0u);
  const std::string first = lines_of(read_text_file(folder / "logs.1.log") + read_text_file(folder / "logs.log")).front();
  EXPECT_NE(first.find("[own][INFO] the first line"), std::string::npos) << first;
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
