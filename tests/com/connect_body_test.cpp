#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/com/server/extract.hpp"
#include "core/com/server/models.hpp"

// What a "/connect" body says of its clinic, read before anything is built from it: whole, once
// it has come, and from its first bytes as they arrive.
namespace quillon {
namespace {

namespace http = platform::http;

// Collects what passes through.
class Collected : public http::BodySink {
 public:
  void write(std::string_view bytes) override { text += bytes; }
  void finish() override { finished = true; }
  std::string text;
  bool finished = false;
};

struct AccountCase {
  std::string name;
  std::string body;
  std::optional<std::string> stated;  // what the whole body names
  bool named_early;                   // the watch names "clinic-7" from the first bytes
};

std::vector<AccountCase> account_cases() {
  const std::string bookings = R"("pendingAppointments":[{"id":"b","price":15000}])";
  std::string small_values = "[0";
  for (int i = 0; i < 1000; ++i) small_values += ",0";
  return {
      {"a station's state, its account second", R"({"version":"v3.1.0","accountId":"clinic-7","ip":null,)" + bookings + "}",
       "clinic-7", true},
      {"another clinic's account", R"({"version":"v3.1.0","accountId":"clinic-8",)" + bookings + "}", "clinic-8", false},
      {"the account last", "{" + bookings + R"(,"version":"v3","accountId":"clinic-7"})", "clinic-7", true},
      {"white space and nested values before it",
       R"( { "pendingAppointments" : [ {"a":"}]\"[{"} , 1.5e3 ] , "ip":null , "accountId" : "clinic-7" } )", "clinic-7",
       true},
      // Not a station's state: a member it does not have comes first.
      {"another member before it", R"({"x":"a","accountId":"clinic-7"})", "clinic-7", false},
      {"only in a booking", R"({"version":"v3","pendingAppointments":[{"id":"b","accountId":"clinic-7"}]})",
       std::nullopt, false},
      {"given twice", R"({"accountId":"clinic-7","accountId":"clinic-8"})", std::nullopt, true},
      {"not a text", R"({"accountId":7})", std::nullopt, false},
      {"an escaped text", R"({"accountId":"clinic\u002d7"})", "clinic-7", false},
      {"an escaped key", R"({"account\u0049d":"clinic-7"})", "clinic-7", false},
      {"the array form", R"(["v3.1.0","clinic-7",null,[]])", "clinic-7", false},
      {"the array form, another clinic", R"(["v3.1.0","clinic-8",null,[]])", "clinic-8", false},
      {"a text", R"("clinic-7")", std::nullopt, false},
      {"small values", small_values + "]", std::nullopt, false},
  };
}

TEST(ConnectBody, TheAccountIsReadWithoutReadingTheRest) {
  for (const AccountCase& c : account_cases()) {
    EXPECT_EQ(lan::stated_account(json::check_text(c.body)), c.stated) << c.name;
  }
}

// Whatever pieces the body comes in, it is passed on whole, and a station's identifier near its start
// is seen before any of the bytes after it are passed on.
TEST(ConnectBody, TheFirstBytesShowAStationOfThisClinic) {
  for (const AccountCase& c : account_cases()) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.body.size()}) {
      auto collected = std::make_shared<Collected>();
      std::optional<std::size_t> named_at;
      lan::AccountWatch watch([](std::string_view account) { return account == "clinic-7"; },
                              [&] { named_at = collected->text.size(); }, collected);
      for (std::size_t at = 0; at < c.body.size(); at += piece) watch.write(std::string_view(c.body).substr(at, piece));
      watch.finish();
      EXPECT_EQ(collected->text, c.body) << c.name;
      EXPECT_TRUE(collected->finished) << c.name;
      EXPECT_EQ(named_at.has_value(), c.named_early) << c.name << " in pieces of " << piece;
      if (named_at) {
        const std::size_t named_by = c.body.rfind(R"("clinic-7")") + 10;
        EXPECT_LE(*named_at, named_by) << c.name << " in pieces of " << piece;
      }
    }
  }
  // Only the first bytes are looked at: an account past them is left to the whole body.
  const std::string late = R"({"padding":")" + std::string(100'000, ' ') + R"(","accountId":"clinic-7"})";
  bool named = false;
  lan::AccountWatch watch([](std::string_view) { return true; }, [&] { named = true; }, std::make_shared<Collected>());
  watch.write(late);
  EXPECT_FALSE(named);
  EXPECT_EQ(lan::stated_account(json::check_text(late)), "clinic-7");
}

// A body may build a few times its size; within a budget, only what the budget has left.
TEST(ConnectBody, WhatABodyBuildsIsBoundedByItsSizeAndItsBudget) {
  struct Case {
    std::string name;
    std::uint64_t body_size;
    std::uint64_t budget;  // 0: none
    std::vector<std::size_t> charges;
    unsigned refused;  // 0: taken
  };
  const std::uint64_t allowed = lan::kBuiltPerBodyByte * 1000 + lan::kBuiltFloor;
  const std::vector<Case> cases = {
      {"within the body's allowance", 1000, 0, {allowed / 2, allowed / 2}, 0},
      {"past it", 1000, 0, {allowed / 2, allowed / 2 + 1}, 413},
      {"within the budget", 1000, 4096, {4096}, 0},
      {"past the budget", 1000, 4096, {4000, 97}, 503},
  };
  for (const Case& c : cases) {
    auto budget = c.budget ? std::make_shared<http::MemoryBudget>(c.budget) : nullptr;
    unsigned refused = 0;
    {
      lan::BuildAllowance allowance(c.body_size, budget);
      try {
        for (const std::size_t bytes : c.charges) allowance.charge(bytes);
      } catch (const http::RequestRefused& refusal) {
        refused = refusal.status();
      }
      if (budget && !refused) EXPECT_EQ(budget->left(), 0U) << c.name;
    }
    EXPECT_EQ(refused, c.refused) << c.name;
    if (budget) EXPECT_EQ(budget->left(), c.budget) << c.name << ": given back when dropped";
  }
}

// A stranger's body holds room for what came, and loses its place only when another needs room its
// budget no longer has: first to any body once it falls behind a station's pace (the one most
// behind first), then to a body naming this clinic while it is the largest still arriving; a body
// read whole keeps its place. The body whose place is taken is refused (503) at once, and later.
TEST(LanBodyBudget, APlaceGoesFirstFromTheSlowestThenForTheClinicFromTheLargest) {
  auto bodies = std::make_shared<lan::LanBodies>(10'000, 10'000);
  struct Held {
    std::shared_ptr<lan::BodyShare> share;
    std::shared_ptr<unsigned> refused = std::make_shared<unsigned>(0);
  };
  // A body whose `bytes` came, naming this clinic or not.
  const auto arrive = [&](std::uint64_t bytes, bool named) {
    Held held{bodies->open_share()};
    held.share->accept_interrupt([refused = held.refused](unsigned status, std::string) { *refused = status; });
    if (named) held.share->name_clinic();
    held.share->arrived(bytes);
    EXPECT_TRUE(held.share->take(bytes));
    return held;
  };
  const auto refused_later = [](Held& held) {
    try {
      held.share->arrived(1);
    } catch (const http::RequestRefused& refusal) {
      return refusal.status() == 503 && !held.share->take(1);
    }
    return false;
  };
  {
    Held slow = arrive(4000, false);
    Held slower = arrive(3000, false);
    Held first = arrive(6000, true);
    Held second = arrive(3000, true);
    EXPECT_EQ(bodies->strangers_left(), 3000U);
    EXPECT_EQ(bodies->pairing_left(), 1000U);

    // Nobody is behind: a body that does not name the clinic finds no room.
    Held newcomer{bodies->open_share()};
    EXPECT_FALSE(newcomer.share->take(4000));
    EXPECT_EQ(*slow.refused + *slower.refused, 0U);

    // One that names it takes the place of the largest.
    Held station{bodies->open_share()};
    station.share->name_clinic();
    EXPECT_TRUE(station.share->take(2000));
    EXPECT_EQ(*first.refused, 503U);
    EXPECT_TRUE(refused_later(first));
    EXPECT_EQ(*second.refused, 0U);
    EXPECT_EQ(bodies->pairing_left(), 5000U);

    // A body read whole keeps its place; one still arriving does not.
    second.share->arrived_whole();
    Held another{bodies->open_share()};
    another.share->name_clinic();
    EXPECT_TRUE(another.share->take(6000));
    EXPECT_EQ(*second.refused, 0U);
    EXPECT_TRUE(refused_later(station));

    // What bodies whose place was taken held counts until they are gone, within the budget again:
    // no more places are taken until enough of it has gone.
    Held third{bodies->open_share()};
    third.share->name_clinic();
    EXPECT_FALSE(third.share->take(2000));
    EXPECT_NO_THROW(another.share->arrived(1));
    first.share.reset();
    EXPECT_TRUE(third.share->take(2000));
    EXPECT_TRUE(refused_later(another));

    // Once behind a station's pace, a body loses its place to any newcomer, the one most behind
    // first; the bytes that came to the other since keep it in pace.
    std::this_thread::sleep_for(lan::kPaceGrace + lan::kPaceBank);
    slower.share->arrived(lan::kStationPace * 3);
    EXPECT_TRUE(newcomer.share->take(4000));
    EXPECT_EQ(*slow.refused, 503U);
    EXPECT_EQ(*slower.refused, 0U);
  }
  EXPECT_EQ(bodies->strangers_left(), 10'000U);
  EXPECT_EQ(bodies->pairing_left(), 10'000U);
}

}  // namespace
}  // namespace quillon
