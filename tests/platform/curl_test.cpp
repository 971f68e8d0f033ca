/*
 * Checks the wrappers that call libcurl through a library loaded at run time, and the loader
 * beneath them. The transfers go to a small HTTP server on the loopback address, started by the
 * fixture, and their text is collected in body. The tests cover a normal transfer, options of
 * different number types, values of the wrong type, and libraries or symbols that cannot be found.
 */
#include "platform/curl.hpp"

#include <link.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fakes/http_peer.hpp"
#include "platform/shared_library.hpp"

namespace quillon::platform {
namespace {

using testing::HttpPeer;

// dl_iterate_phdr() goes through the objects mapped into the process and stops at the first
// callback that returns non-zero, passing that value on. The result is therefore non-zero exactly
// when libcurl was seen.
bool libcurl_mapped() {
  return dl_iterate_phdr(
             [](dl_phdr_info* info, std::size_t, void*) {
               return std::string(info->dlpi_name).find("libcurl.so.4") != std::string::npos ? 1 : 0;
             },
             nullptr) != 0;
}

// Has the signature libcurl expects of a write callback. It may be called several times for one
// transfer, so it appends, and it must return the full number of bytes, since any other number
// makes libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl::easy_cleanup(easy); }
};

class LazyCurl : public ::testing::Test {
 protected:
  // The route is registered before the server starts. Its answer is 100 bytes long, and the size
  // checks in the tests rely on that number.
  LazyCurl() {
    peer.server().Get("/text", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(100, 'x'), "text/plain");
    });
    peer.start();
  }

  // A GET of /text with the options every case shares.
  std::unique_ptr<CURL, EasyCleanup> easy_get() {
    std::unique_ptr<CURL, EasyCleanup> easy(curl::easy_init());
    // A local string is enough, because libcurl keeps its own copy of the URL.
    const std::string url = peer.origin() + "/text";
    curl::easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    // An empty proxy also overrides the proxy variables of the environment, which could otherwise
    // lead the request away from the local server.
    curl::easy_setopt(easy.get(), CURLOPT_PROXY, "");
    curl::easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
    // The handle keeps a bare pointer to body, so it must not be used after the fixture is gone.
    curl::easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    return easy;
  }

  HttpPeer peer{"127.0.0.11"};
  std::string body;
};

TEST_F(LazyCurl, ATransferRunsThroughTheLibraryLoadedForIt) {
  EXPECT_EQ(curl::load_failure(), "");
  EXPECT_TRUE(libcurl_mapped());
  auto easy = easy_get();
  ASSERT_NE(easy, nullptr);
  curl::easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 5000);  // an int is passed on as the long it takes
  ASSERT_EQ(curl::easy_perform(easy.get()), CURLE_OK);
  EXPECT_EQ(body, std::string(100, 'x'));

  // Each kind of information has its own type in libcurl: long, curl_off_t, char pointer or
  // double. The variables must match, as the wrapper refuses others.
  long status = 0;
  EXPECT_EQ(curl::easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
  EXPECT_EQ(status, 200);
  curl_off_t size = 0;
  EXPECT_EQ(curl::easy_getinfo(easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
  EXPECT_EQ(size, 100);
  // The text belongs to the handle and must not be freed here.
  char* url = nullptr;
  EXPECT_EQ(curl::easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &url), CURLE_OK);
  EXPECT_EQ(std::string(url), peer.origin() + "/text");
  double seconds = -1;
  EXPECT_EQ(curl::easy_getinfo(easy.get(), CURLINFO_TOTAL_TIME, &seconds), CURLE_OK);
  EXPECT_GE(seconds, 0);
}

// A size limit is a curl_off_t: passed as anything else libcurl would read garbage.
TEST_F(LazyCurl, AnOffsetOptionTakesAWholeNumberOfAnyWidth) {
  for (const unsigned limit : {10u, 1000u}) {
    // The callback appends, so without this the second transfer would add to what the first one
    // left.
    body.clear();
    auto easy = easy_get();
    curl::easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE, limit);
    // With a limit of 10 the 100 bytes are too many and the transfer fails; with 1000 they fit.
    EXPECT_EQ(curl::easy_perform(easy.get()), limit < 100 ? CURLE_FILESIZE_EXCEEDED : CURLE_OK) << limit;
  }
}

// The functions of libcurl take variable arguments and cannot check their types themselves, so the
// wrappers must refuse a mismatch before the call.
TEST_F(LazyCurl, AValueOfTheWrongKindIsRefusedNotMisread) {
  auto easy = easy_get();
  long status = 0;
  double seconds = 0;
  const char* text = "text";
  struct Case {
    const char* what;
    CURLcode code;
  };
  // The calls are made while this list is built, all on the same handle, before the loop looks at
  // the first code.
  for (const Case& c : {
           Case{"a number for a text", curl::easy_setopt(easy.get(), CURLOPT_URL, 1L)},
           Case{"a text for a number", curl::easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, text)},
           Case{"a text for a callback", curl::easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, text)},
           Case{"a callback for a number", curl::easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, collect)},
           Case{"a long for a text", curl::easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &status)},
           Case{"a double for a long", curl::easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &seconds)},
       }) {
    EXPECT_EQ(c.code, CURLE_BAD_FUNCTION_ARGUMENT) << c.what;
  }
  // Nothing that was refused reached the handle: the transfer still goes where it was set to.
  ASSERT_EQ(curl::easy_perform(easy.get()), CURLE_OK);
  // The full text in body shows that the refused URL and callback did not replace the ones set by
  // easy_get().
  EXPECT_EQ(body.size(), 100u);
}

TEST(SharedLibrary, AMissingLibraryOrSymbolIsReportedNotFollowed) {
  // Building the object does not throw when the library is missing; the failure is kept and can be
  // asked for through usable() and error(). resolve() may still be called and leaves the pointer
  // null.
  SharedLibrary missing("libquillon-absent.so.1");
  void (*function)() = nullptr;
  missing.resolve("anything", function);
  EXPECT_FALSE(missing.usable());
  EXPECT_EQ(function, nullptr);
  EXPECT_NE(missing.error().find("libquillon-absent.so.1"), std::string::npos) << missing.error();

  SharedLibrary curl_library("libcurl.so.4");
  // decltype only takes the type of the function and does not call it or need its address.
  decltype(&::curl_easy_init) init = nullptr;
  curl_library.resolve("curl_easy_init", init);
  EXPECT_TRUE(curl_library.usable()) << curl_library.error();
  EXPECT_NE(init, nullptr);
  // One symbol that is not found makes the whole library unusable, even after another was
  // resolved, so a caller can resolve all it needs and check usable() once at the end.
  curl_library.resolve("curl_no_such_function", init);
  EXPECT_FALSE(curl_library.usable());
  EXPECT_NE(curl_library.error().find("curl_no_such_function"), std::string::npos) << curl_library.error();
}

}  // namespace
}  // namespace quillon::platform
