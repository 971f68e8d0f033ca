/*
 * Pushes request bodies through the sinks in pieces of chosen sizes and checks what arrives and
 * which status refuses the rest. A decoding sink passes decoded bytes on to the sink it wraps,
 * memory and file sinks keep them, and the multipart sink splits a form into parts. feed() writes
 * the pieces, calls finish() and turns a refusal into its status: 400 for a malformed body, 413
 * for one over a limit, 503 when the shared memory budget has no room. Small pieces matter because
 * a network may split a body anywhere.
 */
#include "platform/http/body.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/compress.hpp"
#include "support/temp_dir.hpp"

namespace quillon::platform::http {
namespace {

namespace fs = std::filesystem;

// Encodes the whole text in one go, so only the decoding side is tested piecewise. The switch has
// no default, which lets a compiler that warns about unhandled enumerators point here when a
// coding is added.
std::string encode(ContentCoding coding, std::string_view text) {
  switch (coding) {
    case ContentCoding::Gzip: return testing::gzip_bytes(text);
    case ContentCoding::Deflate: return testing::deflate_bytes(text);
    // Quality 5: the bomb below is 64 MiB.
    case ContentCoding::Brotli: return testing::brotli_bytes_at(text, 5);
    case ContentCoding::Zstd: return testing::zstd_bytes(text);
    case ContentCoding::Identity: break;
  }
  return std::string(text);
}

// Feeds `bytes` in pieces of `piece` bytes, then finishes; the refusal's status, or 0.
unsigned feed(BodySink& sink, std::string_view bytes, std::size_t piece) {
  try {
    // substr() shortens the last piece: 11 bytes in pieces of 4 go as 4, 4 and 3. An empty body
    // makes no write at all, and a `piece` of 0 would never advance.
    for (std::size_t at = 0; at < bytes.size(); at += piece) sink.write(bytes.substr(at, piece));
    // Inside the try, because a body that stops too early can be known as such only at its end.
    sink.finish();
  } catch (const RequestRefused& refusal) {
    return refusal.status();
  }
  return 0;
}

// Makes 80,890 bytes: 37 fixed characters a line plus 6,890 digits. That stays below the 1 MiB cap
// of the tests that expect a refusal for another reason.
std::string sample_text() {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a body that compresses well\n";
  return text;
}

TEST(BodyDecoding, EachCodingDecodesAsItStreams) {
  const std::string text = sample_text();
  for (const auto coding : {ContentCoding::Identity, ContentCoding::Gzip, ContentCoding::Deflate,
                            ContentCoding::Brotli, ContentCoding::Zstd}) {
    const std::string encoded = encode(coding, text);
    // One byte at a time splits each header and trailer of the encoded stream; the last size gives
    // the whole body in one write.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, encoded.size()}) {
      auto memory = std::make_shared<MemorySink>();
      // The cap is exactly the decoded size, so this also shows that a body may fill its cap.
      auto sink = decoding_sink(coding, text.size(), memory);
      EXPECT_EQ(feed(*sink, encoded, piece), 0u) << int(coding) << " piece " << piece;
      // A plain comparison keeps a failure from printing both long texts.
      EXPECT_TRUE(memory->text() == text) << int(coding) << " piece " << piece;
    }
  }
  // Raw deflate (no zlib wrapper) is read as "deflate" too, and gzip members may follow each other.
  auto raw = std::make_shared<MemorySink>();
  // Negative window bits are zlib's way of asking for deflate data without its wrapper.
  EXPECT_EQ(feed(*decoding_sink(ContentCoding::Deflate, 1 << 20, raw), testing::deflate_bytes_with("raw words", -15), 3),
            0u);
  EXPECT_EQ(raw->text(), "raw words");
  auto members = std::make_shared<MemorySink>();
  EXPECT_EQ(feed(*decoding_sink(ContentCoding::Gzip, 1 << 20, members), encode(ContentCoding::Gzip, "one ") +
                                                                           encode(ContentCoding::Gzip, "two"), 5),
            0u);
  EXPECT_EQ(members->text(), "one two");
}

// A small body that inflates to a gigabyte: refused as soon as the decoded bytes pass the cap,
// having decoded little more than the cap.
TEST(BodyDecoding, RefusesABombOnceTheDecodedCapIsPassed) {
  const std::string zeros(64 * 1024 * 1024, '\0');
  for (const auto coding : {ContentCoding::Gzip, ContentCoding::Deflate, ContentCoding::Brotli, ContentCoding::Zstd}) {
    const std::string bomb = encode(coding, zeros);
    // The encoded body must be smaller than the 2 MiB cap below, or a count of the bytes received
    // could explain the refusal as well as a count of the decoded ones.
    ASSERT_LT(bomb.size(), 1024u * 1024u) << int(coding);
    // Counts the decoded bytes without keeping them.
    struct Counter : BodySink {
      std::uint64_t bytes = 0;
      void write(std::string_view b) override { bytes += b.size(); }
      void finish() override {}
    };
    auto counter = std::make_shared<Counter>();
    auto sink = decoding_sink(coding, 2 * 1024 * 1024, counter);
    EXPECT_EQ(feed(*sink, bomb, 16 * 1024), 413u) << int(coding);
    // The refusal comes before the excess is passed on: the wrapped sink gets no byte past the
    // cap.
    EXPECT_LE(counter->bytes, 2u * 1024u * 1024u) << int(coding);
  }
}

TEST(BodyDecoding, RefusesCorruptAndTruncatedStreams) {
  const std::string text = sample_text();
  for (const auto coding : {ContentCoding::Gzip, ContentCoding::Deflate, ContentCoding::Brotli, ContentCoding::Zstd}) {
    const std::string encoded = encode(coding, text);
    // zstd frames carry no checksum unless the sender asks: a damaged magic number is what
    // every coding must notice.
    std::string corrupt = encoded;
    // The other codings are damaged a third of the way in, past their headers and within the
    // compressed data. The 16 bytes from here must lie inside the encoded text, so the sample
    // can't be made very short.
    const std::size_t from = coding == ContentCoding::Zstd ? 0 : corrupt.size() / 3;
    // Inverting all bits makes certain that each byte really changes.
    for (std::size_t i = from; i < from + 16; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"truncated", encoded.substr(0, encoded.size() / 2)},
        {"corrupt", corrupt},
        {"not encoded at all", "plain text, not compressed"},
        {"empty", ""},
        {"trailing bytes", encoded + "garbage"},
    };
    for (const auto& [name, bytes] : cases) {
      auto sink = decoding_sink(coding, 1 << 20, std::make_shared<MemorySink>());
      // The empty body reaches no write(), so its 400 has to come from finish(). Garbage after a
      // complete stream is refused even for gzip, where a second valid member would be read on.
      EXPECT_EQ(feed(*sink, bytes, 1000), 400u) << int(coding) << " " << name;
    }
  }
}

TEST(BodyDecoding, NamesCodingsAsHeadersSendThem) {
  // No header means no coding. Names match in any letter case and with blanks around them, while
  // an unknown name or a list of codings gives no value, not Identity.
  const std::vector<std::pair<std::optional<std::string_view>, std::optional<ContentCoding>>> cases = {
      {std::nullopt, ContentCoding::Identity}, {"identity", ContentCoding::Identity}, {"gzip", ContentCoding::Gzip},
      {"X-GZIP", ContentCoding::Gzip},         {" br ", ContentCoding::Brotli},       {"ZSTD", ContentCoding::Zstd},
      {"Deflate", ContentCoding::Deflate},     {"compress", std::nullopt},            {"gzip, br", std::nullopt},
  };
  for (const auto& [header, coding] : cases) EXPECT_EQ(content_coding(header), coding) << header.value_or("(none)");
}

TEST(BodySinks, KeepWithinTheirCapsAndLeaveNoFileBehind) {
  quillon::testing::TempDir dir;
  // The cap is inclusive: 3 + 3 + 3 + 1 bytes fill it and pass, and the eleventh byte of the next
  // sink is refused.
  MemorySink memory(10);
  EXPECT_EQ(feed(memory, "0123456789", 3), 0u);
  MemorySink small(10);
  EXPECT_EQ(feed(small, "0123456789a", 3), 413u);

  fs::path dropped;
  {
    FileSink file(dir / "uploads", 10, "t-");
    // The path is taken now because the sink is gone by the time the file is looked for.
    dropped = file.file().path();
    EXPECT_EQ(feed(file, "0123456789a", 4), 413u);
    // Only the owner may enter the folder or read the file. The mask leaves out the set-id and
    // sticky bits, which a folder can inherit from its parent on some systems.
    EXPECT_EQ(fs::status(dir / "uploads").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(dropped).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  // The sink removed its file when the block ended, since keep() was not called.
  EXPECT_FALSE(fs::exists(dropped));
  fs::path kept;
  {
    FileSink file(dir / "uploads", 10, "t-");
    EXPECT_EQ(feed(file, "0123456789", 4), 0u);
    // keep() gives the path and leaves the file in place when the sink goes; the read below
    // happens after that.
    kept = file.file().keep();
  }
  std::ifstream in(kept);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0123456789");
}

// Bodies held in memory at once share one budget: a body that would pass it is refused, and what
// a body took comes back when it goes. A body never takes more room than its cap.
TEST(BodySinks, ShareAMemoryBudgetAndNeverOutgrowTheirCap) {
  auto budget = std::make_shared<MemoryBudget>(100'000);
  {
    MemorySink first(60'000, budget);
    EXPECT_EQ(feed(first, std::string(60'000, 'a'), 1000), 0u);
    // Doubling from 1,000 bytes would go from 32,000 to 64,000, so growth has to stop at the cap.
    EXPECT_LE(first.text().capacity(), 60'000u);
    EXPECT_GE(budget->left(), 40'000u);
    MemorySink second(60'000, budget);
    // The second body is within its own cap, so this is 503 and not 413: the first holds up to
    // 60,000 of the 100,000 bytes, too much for another 60,000.
    EXPECT_EQ(feed(second, std::string(60'000, 'b'), 1000), 503u);
  }
  // The refused body gives back what it had taken before its refusal, as the complete one does.
  EXPECT_EQ(budget->left(), 100'000u);
  MemorySink again(60'000, budget);
  EXPECT_EQ(feed(again, std::string(60'000, 'c'), 7), 0u);
}

// A body takes room as its bytes come, whatever length it declares: its first bytes take next to
// nothing, and what it holds is never more than twice what came (the text grows by doubling).
TEST(BodySinks, TakeRoomAsTheirBytesCome) {
  auto budget = std::make_shared<MemoryBudget>(100'000);
  {
    MemorySink sink(80'000, budget);
    sink.write("{");
    // One byte may cost at most 64, far from the 80,000 the sink is allowed.
    EXPECT_GE(budget->left(), 100'000u - 64);
    for (const std::size_t size : {1'000u, 10'000u, 40'000u}) {
      // Tops the text up to `size`: 999 bytes after the first one, then 9,000, then 30,000. feed()
      // calls finish() each round, and the sink still takes more afterwards.
      EXPECT_EQ(feed(sink, std::string(size - sink.text().size(), 'a'), 999), 0u);
      EXPECT_LE(100'000u - budget->left(), 2 * size) << size;
    }
    // Gives the room back and empties the text while the sink is still alive.
    sink.release();
    EXPECT_EQ(budget->left(), 100'000u);
    EXPECT_TRUE(sink.text().empty());
  }
  // Destroying the released sink must not return its room a second time, which would leave more
  // than the budget began with.
  EXPECT_EQ(budget->left(), 100'000u);
}

// What a decoder itself takes (its state, its window) counts against the budget of the body it
// decodes, and goes back with it; a decoder the budget has no room for refuses the body with 503.
TEST(BodyDecoding, DecodersTakeTheirMemoryFromTheBodysBudget) {
  const std::string text = sample_text();
  for (const auto coding : {ContentCoding::Gzip, ContentCoding::Deflate, ContentCoding::Brotli, ContentCoding::Zstd}) {
    SCOPED_TRACE(static_cast<int>(coding));
    const std::string coded = encode(coding, text);
    auto roomy = std::make_shared<MemoryBudget>(64u << 20);
    std::uint64_t least_left = roomy->left();
    {
      // The memory sink gets no budget here, so whatever is missing from `roomy` was taken for
      // decoding.
      auto sink = decoding_sink(coding, 1 << 20, std::make_shared<MemorySink>(), roomy);
      for (std::size_t at = 0; at < coded.size(); at += 100) {
        sink->write(std::string_view(coded).substr(at, 100));
        // Sampled during the stream, because after it the memory is returned and the use would no
        // longer show.
        least_left = std::min(least_left, roomy->left());
      }
      sink->finish();
    }
    EXPECT_LT(least_left, 64u << 20);
    EXPECT_EQ(roomy->left(), 64u << 20);

    auto tight = std::make_shared<MemoryBudget>(1024);
    auto sink = decoding_sink(coding, 1 << 20, std::make_shared<MemorySink>(), tight);
    // The sink is built outside feed(), so the refusal has to come from a write or from finish();
    // one thrown while building would escape and fail the test.
    EXPECT_EQ(feed(*sink, coded, 100), 503u);
    // The budget can be whole again only once the refused decoder is gone.
    sink.reset();
    EXPECT_EQ(tight->left(), 1024u);
  }
}

// File bytes with a NUL, a high byte and a line that resembles a boundary.
const std::string kFileBytes = std::string("%PDF-1.4\r\n--not-the-boundary\r\n\r\nbinary") + '\0' + '\xff' + " end";

// The line break before each delimiter belongs to the delimiter, so the first value is "42"
// without CRLF. The text before the first delimiter and after the closing one is no part of the
// form.
std::string form(const std::string& boundary) {
  return "preamble to ignore\r\n"
         "--" + boundary + "\r\n"
         "Content-Disposition: form-data; name=\"patient_id\"\r\n\r\n"
         "42\r\n"
         "--" + boundary + "\r\n"
         "Content-Disposition: form-data; name=\"file\"; filename=\"scan \\\"1\\\".pdf\"\r\n"
         "Content-Type: application/pdf\r\n\r\n"
         + kFileBytes + "\r\n"
         "--" + boundary + "\r\n"
         "Content-Disposition: form-data; name=\"empty\"\r\n\r\n"
         "\r\n"
         "--" + boundary + "--\r\n"
         "epilogue";
}

TEST(MultipartForm, ReadsFieldsAndFilesWhereverThePiecesSplit) {
  quillon::testing::TempDir dir;
  const std::string boundary = "----form-boundary-7MA4YWxk";
  const std::string body = form(boundary);
  // Pieces this small cut delimiters and headers in two, so the sink has to hold back what may be
  // a delimiter. The file's "\r\n--not-the-boundary" begins like one and must still end up in the
  // file whole.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{13}, body.size()}) {
    MultipartSink sink(boundary, dir / "parts");
    ASSERT_EQ(feed(sink, body, piece), 0u) << piece;
    // Stops the test on a wrong count, since the pointers from part() are used below without a
    // check.
    ASSERT_EQ(sink.parts().size(), 3u) << piece;
    EXPECT_EQ(sink.part("patient_id")->value, "42");
    // The missing file name is what tells a text field from a file.
    EXPECT_FALSE(sink.part("patient_id")->filename);
    auto* file = sink.part("file");
    ASSERT_TRUE(file && file->file);
    EXPECT_EQ(file->filename, "scan \"1\".pdf");
    EXPECT_EQ(file->content_type, "application/pdf");
    // Read while the sink lives, as its file goes with it.
    std::ifstream in(file->file->path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kFileBytes) << piece;
    EXPECT_EQ(sink.part("empty")->value, "");
  }
  EXPECT_TRUE(fs::is_empty(dir / "parts"));  // files not kept are removed
}

TEST(MultipartForm, RefusesMalformedAndOversizedForms) {
  quillon::testing::TempDir dir;
  const std::string b = "XyZ";
  // Each part ends with CRLF, so another part or the closing "--XyZ--" can follow directly.
  const auto part = [&](const std::string& headers, const std::string& value) {
    return "--" + b + "\r\n" + headers + "\r\n\r\n" + value + "\r\n";
  };
  std::string many;
  // Seventeen parts pass the default limit, which this test leaves as it is.
  for (int i = 0; i < 17; ++i) many += part("Content-Disposition: form-data; name=\"f" + std::to_string(i) + "\"", "v");
  struct Case {
    std::string name;
    std::string body;
    unsigned status;
  };
  // A form that breaks the format gets 400 and a well-formed one that is too big gets 413; a part
  // header that is too long counts as the former.
  const std::vector<Case> cases = {
      {"no closing boundary", part("Content-Disposition: form-data; name=\"a\"", "1"), 400},
      {"no boundary at all", "just text", 400},
      {"empty", "", 400},
      {"part without disposition", part("Content-Type: text/plain", "1") + "--" + b + "--", 400},
      {"not form data", part("Content-Disposition: attachment; name=\"a\"", "1") + "--" + b + "--", 400},
      {"header line without colon", part("Content-Disposition form-data", "1") + "--" + b + "--", 400},
      {"huge part header", part("Content-Disposition: form-data; name=\"" + std::string(9000, 'n') + "\"", "1"), 400},
      {"too many parts", many + "--" + b + "--", 413},
      {"field too large", part("Content-Disposition: form-data; name=\"a\"", std::string(70 * 1024, 'v')) + "--" + b + "--", 413},
      {"file too large", part("Content-Disposition: form-data; name=\"f\"; filename=\"a\"", std::string(2048, 'v')) + "--" + b + "--", 413},
  };
  MultipartSink::Limits limits;
  // Only the file limit is lowered, so a 2 KiB file is enough to pass it.
  limits.file_bytes = 1024;
  for (const auto& c : cases) {
    MultipartSink sink(b, dir / "parts", limits);
    EXPECT_EQ(feed(sink, c.body, 100), c.status) << c.name;
  }
}

// Text parts count together, and all parts' bytes count together, as they arrive: the form is
// refused at the first byte past either limit, with the status the route asked for.
TEST(MultipartForm, CountsTextAndAllDataTogetherAsTheyArrive) {
  quillon::testing::TempDir dir;
  const std::string b = "XyZ";
  const auto text = [&](const std::string& name, std::size_t size) {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + std::string(size, 't') + "\r\n";
  };
  const auto file = [&](std::size_t size) {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.pdf\"\r\n\r\n" +
           std::string(size, 'f') + "\r\n";
  };
  const std::string end = "--" + b + "--\r\n";
  // The limits on parts and on a single file are set high, so that the totals decide: 1,000 bytes
  // of text and 3,000 of all data.
  MultipartSink::Limits limits;
  limits.parts = 64;
  limits.field_bytes = 1000;
  limits.file_bytes = 10'000;
  limits.text_bytes = 1000;
  limits.data_bytes = 3000;
  // Replaces the 413 that the test above gets by default.
  limits.over_limit_status = 400;
  struct Case {
    std::string name;
    std::string body;
    unsigned status;
  };
  // No field here is over its own limit: 400 + 601 is 1,001 bytes of text, and 40 parts of 26 make
  // 1,040. The file of 2,001 bytes fits its own limit too, but brings the data to 3,001.
  const std::vector<Case> cases = {
      {"text exactly at its limit", text("a", 400) + text("b", 600) + end, 0},
      {"text one byte past it", text("a", 400) + text("b", 601) + end, 400},
      {"many small text parts past it", [&] {
         std::string body;
         for (int i = 0; i < 40; ++i) body += text("n" + std::to_string(i), 26);
         return body + end;
       }(), 400},
      {"all data exactly at its limit", text("a", 1000) + file(2000) + end, 0},
      {"all data one byte past it", text("a", 1000) + file(2001) + end, 400},
  };
  for (const auto& c : cases) {
    MultipartSink sink(b, dir / "parts", limits);
    EXPECT_EQ(feed(sink, c.body, 97), c.status) << c.name;
  }
  // Refused where the limit is passed: the bytes after it are never looked at.
  MultipartSink sink(b, dir / "parts", limits);
  const std::string over = text("a", 1001);
  // With single bytes the refusal falls exactly on the 1,001st: the 1,000 before it are kept, and
  // "b" never becomes a part.
  EXPECT_EQ(feed(sink, over + text("b", 10) + end, 1), 400u);
  EXPECT_EQ(sink.parts().size(), 1u);
  EXPECT_EQ(sink.parts()[0].value.size(), 1000u);
  EXPECT_TRUE(fs::is_empty(dir / "parts"));
}

TEST(MultipartForm, FindsTheBoundaryOfAFormContentType) {
  // The type matches in any letter case, and quotes are taken off while a blank or semicolon
  // inside them stays. A boundary may have at most 70 characters, so 71 give no value, as does an
  // empty one.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data;boundary=\"a b;c\"", "a b;c"},
      {"multipart/form-data; charset=utf-8; boundary=x-1", "x-1"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(71, 'a'), std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"application/json", std::nullopt},
  };
  for (const auto& [type, boundary] : cases) EXPECT_EQ(multipart_boundary(type), boundary) << type;
}

}  // namespace
}  // namespace quillon::platform::http
