/*
 * Mutates valid LAN input and judges each reader by a rule rather than a fixed answer: what is
 * read survives a second reading, agrees with an independent reading, or is refused with an
 * expected status. Each test hands `drive` a lambda, which it calls round after round with one
 * random generator; the lambda picks a seed text, passes it through `mutate` and gives it to the
 * reader. Streaming readers get their bytes through `feed`, cut at random places. The last test
 * sends its requests over a socket to a running server instead. Exceptions other than
 * `RequestRefused` are not caught here, so they fail the test.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "com/lan_support.hpp"
#include "core/com/server/extract.hpp"
#include "core/com/server/models.hpp"
#include "platform/http/server.hpp"
#include "support/temp_dir.hpp"

// Bounded random drivers for every reader of LAN input, run under the sanitizers: hostile JSON
// bodies, query strings, content types, coded bodies, multipart forms and raw requests on the
// wire. Each runs for a few seconds from a fixed seed (QUILLON_FUZZ_SECONDS runs them longer).
namespace quillon {
namespace {

namespace http = platform::http;
using namespace std::chrono_literals;

// The environment variable replaces the standard budget of whichever driver asks, in whole
// seconds; each test passes its own standard, from 2 to 8 seconds.
std::chrono::milliseconds budget(std::chrono::milliseconds standard) {
  if (const char* seconds = std::getenv("QUILLON_FUZZ_SECONDS")) return std::chrono::seconds(std::atoi(seconds));
  return standard;
}

// Runs `round(random)` until the time budget or `max_rounds` is spent.
template <class Round>
void drive(std::uint32_t seed, std::chrono::milliseconds standard, int max_rounds, Round&& round) {
  // The generator is made once per drive and passed on by reference, so each round continues the
  // sequence of the one before. How many rounds fit still depends on the clock.
  std::mt19937 random(seed);
  const auto deadline = std::chrono::steady_clock::now() + budget(standard);
  // With the variable set the round count no longer ends the loop, only the deadline does. Without
  // it, whichever limit comes first ends the drive. The clock is read before a round, so a round
  // under way is finished even past the deadline.
  for (int n = 0; n < max_rounds || std::getenv("QUILLON_FUZZ_SECONDS"); ++n) {
    if (std::chrono::steady_clock::now() > deadline) break;
    round(random);
  }
}

// An index below `size`, or 0 for an empty range, where `size - 1` would wrap to the largest
// value. Callers that need a length of at least one add 1: `pick(random, 64) + 1` lies between 1
// and 64.
std::size_t pick(std::mt19937& random, std::size_t size) {
  return size == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
}

// Inserts, deletes, overwrites, repeats slices, or splices in one of `tokens`.
std::string mutate(std::string text, std::mt19937& random, const std::vector<std::string>& tokens) {
  // One to six edits build on each other, since each works on the text the last one left. `tokens`
  // must hold at least one entry, because the token edit indexes it without asking.
  const int edits = std::uniform_int_distribution<int>(1, 6)(random);
  for (int n = 0; n < edits; ++n) {
    // The position may equal the size, which lets insertions append and keeps an emptied text
    // usable. The edits that need an existing byte check for that position themselves.
    const std::size_t at = pick(random, text.size() + 1);
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
      case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(random())); break;
      case 1:
        if (at < text.size()) text.erase(at, std::uniform_int_distribution<std::size_t>(1, 8)(random));
        break;
      case 2:
        if (at < text.size()) text[at] = static_cast<char>(random());
        break;
      case 3: {
        // The slice is cut to what lies behind `at`: in a text of 10 bytes with `at` 8, at most 2
        // bytes are repeated, and at the very end none.
        const std::size_t length = std::min<std::size_t>(pick(random, 64) + 1, text.size() - std::min(at, text.size()));
        text.insert(at, text.substr(at, length));
        break;
      }
      // Cases 4 and 5 both land here, so about one edit in three splices in a token. Tokens carry
      // the syntax that single random bytes would seldom form.
      default: text.insert(at, tokens[pick(random, tokens.size())]);
    }
  }
  return text;
}

// Refusals carry a 4xx status; nothing else may escape a reader.
void expect_refusal(const http::RequestRefused& refused, const std::string& input) {
  // Used where a reader may refuse for more than one reason. Readers with a single status, such as
  // the JSON and query ones, are compared with 400 directly instead.
  EXPECT_TRUE(refused.status() == 400 || refused.status() == 413 || refused.status() == 415)
      << refused.status() << " for " << input;
}

// Besides punctuation and member names, these are values at the edge of what a reader can hold: a
// lone surrogate, a number too large for a double, one past the unsigned 32-bit range, and a byte
// that never occurs in UTF-8.
const std::vector<std::string> kJsonTokens = {
    "{", "}", "[", "]", ",", ":", "\"", "\\u0000", "\\ud800", "null", "true", "-0", "1e999", "4294967296",
    "\"accountId\"", "\"ip\"", "\"pendingAppointments\"", "\"patient\"", "\"price\"", "\"message\"", "\xc3\xa9", "\xff",
};

template <class T>
void read_payload(const std::string& text) {
  // The first written text is the reference, not the input: an input may differ in spacing or
  // escapes and still mean the same. Writing, reading and writing again must then change nothing.
  try {
    const T value = lan::read_json_payload<T>(text);
    // What reads, written back, reads to the same text.
    const std::string written = records::to_json_text(value);
    EXPECT_EQ(records::to_json_text(lan::read_json_payload<T>(written)), written) << text;
  } catch (const http::RequestRefused& refused) {
    // `rfind(prefix, 0) == 0` tests that the text starts with the prefix, as elsewhere in these
    // tests.
    EXPECT_EQ(refused.status(), 400U);
    EXPECT_EQ(std::string(refused.what()).rfind("Json deserialize error: ", 0), 0U) << refused.what();
  }
}

TEST(LanInputFuzz, JsonBodiesReadOrAreRefused) {
  const std::vector<std::string> seeds = {
      testing::appointment_json("b1", "p1"),
      testing::open_visit_json("b2", "p2", 72.5, 180),
      R"({"appointmentId":"v1"})",
      R"(["v1"])",
      R"({"message":"مرحبا \"x\"\n"})",
      R"({"accountId":"clinic-7"})",
      std::string(R"({"version":"v3.1.0","accountId":"a","ip":"127.0.0.2","pendingAppointments":[)") +
          testing::appointment_json("b3", "p3") + "]}",
  };
  // Each text is tried as six different types, so a text that fits one of them also exercises the
  // others with the wrong shape.
  drive(9110, 8s, 40000, [&](std::mt19937& random) {
    const std::string text = mutate(seeds[pick(random, seeds.size())], random, kJsonTokens);
    read_payload<Appointment>(text);
    read_payload<OpenVisit>(text);
    read_payload<ResumeSession>(text);
    read_payload<Message>(text);
    read_payload<SecretaryState>(text);
    read_payload<DiscvoerResponse>(text);
  });
}

// What the query reader's page must be: one optional sign, digits, inside the 32-bit range.
std::optional<std::int32_t> page_oracle(const std::string& text) {
  // A second, plainer way to the answer, for comparison with `parse_i32`. The match covers the
  // whole string, so a text with an embedded zero byte is turned away here and `c_str()` below is
  // never cut short by one.
  static const std::regex kNumber("^[+-]?[0-9]+$");
  if (!std::regex_match(text, kNumber)) return std::nullopt;
  // `strtoll` sets `errno` on overflow but does not clear it on success, so an old ERANGE would
  // make a good number look out of range.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Two ranges are checked: ERANGE for what exceeds 64 bits, then the 32-bit limits. "2147483648"
  // fits a `long long` but is one past INT32_MAX, so it gives nothing, while "-2147483648" is
  // still a page.
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

TEST(LanInputFuzz, QueryStringsReadOrAreRefused) {
  const std::vector<std::string> seeds = {"q=&page=1", "q=Huda+Ali&page=-3", "page=%2B2&q=%D9%87", "q=a%25b&page=0"};
  const std::vector<std::string> tokens = {"&", "=", "%", "%2", "%zz", "+", "-", "q=", "page=", "2147483648", "%00",
                                           "%ff", "1.5", "%2B", ";"};
  drive(9113, 4s, 60000, [&](std::mt19937& random) {
    const std::string query = mutate(seeds[pick(random, seeds.size())], random, tokens);
    try {
      // The text is checked after percent-decoding, so a `%ff` that decodes to a stray byte has to
      // end in a refusal and not in `q`.
      const auto read = lan::read_patient_query(query);
      EXPECT_TRUE(http::valid_utf8(read.q)) << query;
    } catch (const http::RequestRefused& refused) {
      EXPECT_EQ(refused.status(), 400U);
      EXPECT_EQ(std::string(refused.what()).rfind("Query deserialize error: ", 0), 0U);
    }
    // The starting number is the lowest 32-bit value, so one more digit takes it out of range and
    // one less brings it well inside. Both results are optionals: they agree when both are empty
    // or both hold the same number.
    const std::string page = mutate("-2147483648", random, tokens);
    EXPECT_EQ(lan::parse_i32(page), page_oracle(page)) << page;
  });
}

TEST(LanInputFuzz, ContentTypesAreJudgedWithoutFailing) {
  const std::vector<std::string> seeds = {"multipart/form-data; boundary=abc", "application/json; charset=utf-8",
                                          "application/x+json", "multipart/form-data; boundary=\"a b\""};
  const std::vector<std::string> tokens = {";", "/", "=", "\"", " ", "\t", "boundary=", "+json", "multipart", ","};
  drive(9101, 2s, 40000, [&](std::mt19937& random) {
    // The media type check stands outside the `try`, so it must give an answer for any text; only
    // the boundary reader may refuse. A boundary it does accept has 1 to 70 bytes.
    const std::string type = mutate(seeds[pick(random, seeds.size())], random, tokens);
    (void)lan::is_json_media_type(type);
    try {
      const std::string boundary = lan::form_boundary(type);
      EXPECT_FALSE(boundary.empty());
      EXPECT_LE(boundary.size(), 70U);
    } catch (const http::RequestRefused& refused) {
      expect_refusal(refused, type);
    }
  });
}

// Feeds `bytes` to `sink` in random pieces, then finishes it.
void feed(http::BodySink& sink, const std::string& bytes, std::mt19937& random) {
  // Pieces are 1 to 4096 bytes long, so a token, an escape or a coded frame can be split between
  // two writes. `finish` follows even when `bytes` is empty and nothing was written.
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t piece = std::min(bytes.size() - at, pick(random, 4096) + 1);
    sink.write(std::string_view(bytes).substr(at, piece));
    at += piece;
  }
  sink.finish();
}

TEST(LanInputFuzz, CodedBodiesDecodeUnderTheCapOrAreRefused) {
  struct Coding {
    http::ContentCoding coding;
    std::string (*encode)(std::string_view);
  };
  // Each coding is paired with the encoder that produces it, so a body sent intact must decode to
  // exactly what was encoded.
  const std::vector<Coding> codings = {{http::ContentCoding::Gzip, testing::gzip_bytes},
                                       {http::ContentCoding::Deflate, testing::deflate_bytes},
                                       {http::ContentCoding::Brotli, testing::brotli_bytes},
                                       {http::ContentCoding::Zstd, testing::zstd_bytes}};
  constexpr std::uint64_t kCap = 8192;
  drive(9102, 8s, 20000, [&](std::mt19937& random) {
    const auto& [coding, encode] = codings[pick(random, codings.size())];
    // Lengths run from 0 to 24575 against a cap of 8192, so roughly one body in three fits. The
    // text is drawn from 12 characters, which keeps it compressible.
    std::string plain(pick(random, 3 * kCap), 'a');
    for (char& c : plain) c = static_cast<char>("ab{}\":,0123 "[pick(random, 12)]);
    const std::string encoded = encode(plain);
    const bool intact = std::bernoulli_distribution(0.3)(random);
    // The zero byte is built with a count, since the literal "\0" would make an empty string.
    // About three bodies in ten go out unchanged.
    const std::string sent = intact ? encoded : mutate(encoded, random, {std::string(1, '\0'), "\x1f\x8b", "\x28\xb5\x2f\xfd"});
    // The test keeps its own share of the memory sink, so it can look at what came through after
    // the decoder has passed it on.
    auto text = std::make_shared<http::MemorySink>();
    auto sink = http::decoding_sink(coding, kCap, text);
    try {
      feed(*sink, sent, random);
      // This and the equality below settle the intact case: a plain text of 8192 bytes may pass,
      // but one of 8193 could not satisfy both and has to be refused.
      EXPECT_LE(text->text().size(), kCap);
      if (intact) {
        EXPECT_EQ(text->text(), plain);
      }
    } catch (const http::RequestRefused& refused) {
      expect_refusal(refused, "coded body");
      if (intact) {
        EXPECT_EQ(refused.status(), 413U);
        EXPECT_GT(plain.size(), kCap);
      }
    }
  });
}

// The clinic a "/connect" body is judged by before anything is built from it, whole or from its
// first bytes, is the one the body names when it is read as a station's state.
TEST(LanInputFuzz, TheAccountOfAConnectBodyIsTheOneItIsReadWith) {
  const std::string bookings = "[" + testing::appointment_json("b1", "p1") + "]";
  // The account stands in the middle, at the end after the bookings with an escaped quote inside,
  // and by position in an array, so no reader can rely on one place or on raw bytes.
  const std::vector<std::string> seeds = {
      R"({"version":"v3.1.0","accountId":"clinic-7","ip":"127.0.0.2","pendingAppointments":)" + bookings + "}",
      R"({"pendingAppointments":)" + bookings + R"(,"ip":null,"version":"v3","accountId":"clinic-\"7"})",
      R"(["v3.1.0","clinic-7","127.0.0.2",[]])",
  };
  struct Nothing : http::BodySink {
    void write(std::string_view) override {}
    void finish() override {}
  };
  drive(9109, 4s, 20000, [&](std::mt19937& random) {
    const std::string text = mutate(seeds[pick(random, seeds.size())], random, kJsonTokens);
    // After the first reading either `state` is set or `refusal` holds the text. An empty
    // `refusal` stands for accepted, which lets the comparison with `checked` cover both outcomes.
    std::optional<SecretaryState> state;
    std::string refusal;
    try {
      state = lan::read_json_payload<SecretaryState>(text);
    } catch (const http::RequestRefused& refused) {
      refusal = refused.what();
    }
    // Read for its faults only, a body is refused as it is when it is read whole.
    std::string checked;
    try {
      lan::check_json_payload_record<SecretaryState>(lan::check_json_payload(text));
    } catch (const http::RequestRefused& refused) {
      checked = refused.what();
    }
    EXPECT_EQ(checked, refusal) << text;
    std::optional<std::string> seen_first;
    // The watch sees the body in pieces as a server would. `seen_first` stays empty when it
    // reports no account, which is allowed; an account it does report must be the right one.
    lan::AccountWatch watch([&](std::string_view account) {
      seen_first = std::string(account);
      return false;
    }, [] {}, std::make_shared<Nothing>());
    // Fed outside any `try`: the watch has to get through malformed bodies without throwing,
    // including those the full reader has just refused.
    feed(watch, text, random);
    // A refused body has no account to compare with, so the round ends here.
    if (!state) return;
    EXPECT_EQ(lan::stated_account(json::check_text(text)), state->account_id) << text;
    if (seen_first) EXPECT_EQ(*seen_first, state->account_id) << text;
  });
}

TEST(LanInputFuzz, MultipartFormsReadOrAreRefusedLeavingNoTemporaryFile) {
  testing::TempDir folder;
  const std::string boundary = testing::kFormBoundary;
  const std::vector<std::string> seeds = {
      testing::form_body({{"patientId", "p1"}, {"tests", "CBC,ESR"}, {"files", "%PDF bytes", "scan.pdf"}}),
      testing::form_body({{"tests", ""}, {"patientId", "p1"}, {"files", "a", "a.png"}, {"files", "b", "b.jpg"}}),
      testing::form_body({{"patientId", "p1"}, {"tests", "x"}, {"other", "y", "y.bin", "image/png"}}),
  };
  const std::vector<std::string> tokens = {"\r\n", "--", "--" + boundary, "--" + boundary + "--", "Content-Disposition: ",
                                           "form-data; name=\"files\"; filename=\"x.pdf\"", "name=\"patientId\"",
                                           "filename*=UTF-8''%e2", "\"", ";", "\r\n\r\n", std::string(1, '\0')};
  http::MultipartSink::Limits limits;
  limits.parts = 8;
  limits.field_bytes = 256;
  limits.file_bytes = 4096;
  drive(9112, 8s, 20000, [&](std::mt19937& random) {
    const std::string body = mutate(seeds[pick(random, seeds.size())], random, tokens);
    {
      // The inner block ends the life of the form and of what was read from it before the folder
      // is inspected. Checked any earlier, the folder could still hold files that the form owns.
      auto form = std::make_shared<http::MultipartSink>(boundary, folder.path(), limits);
      try {
        feed(*http::decoding_sink(http::ContentCoding::Identity, 1 << 16, form), body, random);
        const lan::AddPaperForm read = lan::read_add_paper_form(form->parts());
        for (const auto& file : read.files) {
          // A file that reached the form must still exist while the form is alive, though the body
          // has already been read to its end.
          if (file.file) {
            EXPECT_TRUE(std::filesystem::exists(file.file->path()));
          }
        }
      } catch (const http::RequestRefused& refused) {
        expect_refusal(refused, body);
      }
    }
    ASSERT_TRUE(std::filesystem::is_empty(folder.path())) << "a temporary file outlived its form";
  });
}

// Sends raw bytes on a new connection from 127.0.0.2, closes the sending side, and reads what
// comes back within a second.
std::string exchange_raw(std::uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  // The port stays 0, so the system picks a free one for each connection while the source address
  // is fixed.
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  // A `recv` that waits longer than a second fails and ends the reading loop below, so a server
  // that keeps the connection open without answering cannot hang the drive.
  timeval timeout{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string reply;
  // A failed connection leaves the reply empty. MSG_NOSIGNAL matters because the server may close
  // early, and a write to a closed socket would otherwise raise SIGPIPE and end the test process.
  // Closing the sending side tells the server that an incomplete request will get no more bytes.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return reply;
}

class LanWireFuzz : public testing::LanFixture {};

TEST_F(LanWireFuzz, HostileRequestsNeverStopTheServer) {
  // Pairing comes first so that requests from the station's address get as far as the route
  // handlers, and the patient exists so that an unharmed form can be stored.
  pair();
  station.patient("p1");
  // The length is right when the seed is built, but mutation comes later and changes head and body
  // without correcting it, so bodies shorter and longer than declared come about by themselves.
  const auto request = [](const std::string& head, const std::string& body) {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string form = testing::form_body({{"patientId", "p1"}, {"tests", "CBC"}, {"files", "x", "a.pdf"}});
  const std::vector<std::string> seeds = {
      request("POST /message HTTP/1.1\r\nHost: d\r\nContent-Type: application/json\r\n", R"({"message":"hi"})"),
      request("POST /open-visit/paused HTTP/1.1\r\nHost: d\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n",
              testing::gzip_bytes(R"({"appointmentId":"none"})")),
      request(std::string("POST /add-paper HTTP/1.1\r\nHost: d\r\nContent-Type: multipart/form-data; boundary=") +
                  testing::kFormBoundary + "\r\n",
              form),
      "GET /patient?q=%D9%87&page=1 HTTP/1.1\r\nHost: d\r\n\r\n",
      "DELETE /visits/paused/v%201 HTTP/1.1\r\nHost: d\r\n\r\n",
      "POST /message HTTP/1.1\r\nHost: d\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\n{\"mes\r\nc\r\nsage\":\"x\"}\r\n0\r\n\r\n",
  };
  const std::vector<std::string> tokens = {"\r\n", ": ", "Content-Length: 99999999999", "Transfer-Encoding: chunked",
                                           "Content-Encoding: zstd", "HTTP/1.0", " ", "%", "?", "\r\n\r\n", "0\r\n"};
  drive(9101, 8s, 3000, [&](std::mt19937& random) {
    (void)exchange_raw(server.port(), mutate(seeds[pick(random, seeds.size())], random, tokens));
  });
  // Replies are ignored during the drive because a mutated request may rightly get many answers.
  // What counts is that afterwards the server still serves and the paired station gets a normal
  // reply.
  expect_still_serving();
  EXPECT_EQ(get("/tests").status, 200);
}

}  // namespace
}  // namespace quillon
