/*
 * Tests premade prescriptions, which are named sets of medication lines, through the server's
 * commands and, for overlapping updates, by calling the service on the pool. A save finds each
 * line's medication by name or creates it, and an update replaces the former lines; either the
 * whole save takes effect or nothing does. Results are read back through the list commands and by
 * SQL. The last test also covers blank names in the medication, frequency and instruction
 * commands. Steps within a test build on the rows left by earlier ones, so their order matters.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "atoms/premade_prescriptions/services.hpp"
#include "prescribing/prescribing_support.hpp"

namespace quillon {
namespace {

using testing::PrescribingServer;

// Builds a line as sent in a request. Each line carries the same id, which causes no clash because
// stored lines get new ids.
nlohmann::json line(const std::string& name, const std::string& frequency, const std::string& note = "") {
  return {{"id", "sent-line-id"}, {"name", name}, {"frequency", frequency}, {"note", note}, {"ready", true}};
}

// Serves as the body of both the create and the update command. The vector becomes a JSON array,
// which is [] when there are no lines.
std::string prescription(const std::string& id, const std::string& name, const std::vector<nlohmann::json>& lines) {
  return nlohmann::json{{"data", {{"id", id}, {"name", name}, {"medications", nlohmann::json(lines)}}}}.dump();
}

TEST(PremadePrescriptions, RoundTripWithMedicationsFoundOrCreatedByName) {
  PrescribingServer server;
  server.medication("m-aspirin", "Aspirin");
  server.medication("m-old", "Old syrup", true);
  EXPECT_EQ(server.call("premade_prescriptions_list").body, "[]");

  // The four lines name a live medication, a deleted one, one that differs from an existing name
  // only in case, and the first one again. An empty frequency is accepted.
  EXPECT_EQ(server.call("premade_prescriptions_create",
                        prescription("pp1", "Cold", {line("Aspirin", "Every 8 hours", "after meals"),
                                                     line("Old syrup", "At night"), line("aspirin", ""),
                                                     line("Aspirin", "Once daily")}))
                .body,
            "null");
  // The refused pp0 must leave no row behind, which the list of two below confirms.
  EXPECT_EQ(server.call("premade_prescriptions_create", prescription("pp0", "", {})).status, 400);
  EXPECT_EQ(server.call("premade_prescriptions_create", prescription("pp2", "Allergy", {})).body,
            "null");

  // "aspirin" is a medication of its own; the deleted one is used as it is and stays deleted.
  EXPECT_EQ(server.texts("SELECT name || ':' || is_deleted FROM medications ORDER BY name"),
            (std::vector<std::string>{"Aspirin:0", "Old syrup:1", "aspirin:0"}));
  // Both lines named "Aspirin" point to the same medication and remain separate lines.
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM premade_prescriptions__medications WHERE medication_id = 'm-aspirin'"),
            2);

  auto list = nlohmann::json::parse(server.call("premade_prescriptions_list").body);
  ASSERT_EQ(list.size(), 2u);
  // Allergy comes first although it was created after Cold and has the greater id, so the order is
  // by neither of these.
  EXPECT_EQ(list.at(0).at("name"), "Allergy");
  EXPECT_EQ(list.at(0).at("medications"), nlohmann::json::array());
  const auto& lines = list.at(1).at("medications");
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> shown;
  for (const auto& l : lines) {
    shown.push_back(fmt::format("{}|{}|{}", l.at("name").get<std::string>(), l.at("frequency").get<std::string>(),
                                l.at("note").get<std::string>()));
    // The sent id has 12 characters and would fail here. Stored lines have ids of 36 characters,
    // the length of a UUID written as text.
    EXPECT_EQ(l.at("id").get<std::string>().size(), 36u);
  }
  // In the order sent; notes are not kept.
  EXPECT_EQ(shown, (std::vector<std::string>{"Aspirin|Every 8 hours|", "Old syrup|At night|", "aspirin||",
                                             "Aspirin|Once daily|"}));

  // An update renames and replaces every line with new ones.
  const std::string first_line_id = lines.at(0).at("id");
  // Zinc is not in the table yet, so the update creates it just as a create would.
  EXPECT_EQ(server.call("premade_prescriptions_update",
                        prescription("pp1", "Cold, adult", {line("Zinc", "Once daily"), line("Aspirin", "At night")}))
                .body,
            "null");
  // This assignment destroys the JSON that lines refers to, so lines must not be used from here
  // on. The id needed below was copied into first_line_id for that reason.
  list = nlohmann::json::parse(server.call("premade_prescriptions_list").body);
  EXPECT_EQ(list.at(1).at("name"), "Cold, adult");
  ASSERT_EQ(list.at(1).at("medications").size(), 2u);
  EXPECT_EQ(list.at(1).at("medications").at(0).at("name"), "Zinc");
  EXPECT_NE(list.at(1).at("medications").at(0).at("id"), first_line_id);

  // Renaming a medication shows in the lines.
  server.call("medications_update", R"({"data":{"id":"m-aspirin","name":"Aspirin 100"}})");
  list = nlohmann::json::parse(server.call("premade_prescriptions_list").body);
  // A line refers to its medication by id, so the new name shows without saving the prescription
  // again.
  EXPECT_EQ(list.at(1).at("medications").at(1).at("name"), "Aspirin 100");

  EXPECT_EQ(server.call("premade_prescriptions_delete", R"({"id":"pp1"})").body, "null");
  // Deleting a second time finds nothing and still answers null.
  EXPECT_EQ(server.call("premade_prescriptions_delete", R"({"id":"pp1"})").body, "null");
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM premade_prescriptions__medications"), 0);
  // These are Aspirin 100, Old syrup, aspirin and Zinc. Deleting a prescription takes its lines
  // along, but not the medications they named.
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM medications"), 4);
  EXPECT_EQ(server.call("premade_prescriptions_list").body, R"([{"id":"pp2","name":"Allergy","medications":[]}])");
}

TEST(PremadePrescriptions, AFailedSaveLeavesTheFormerPrescriptionWhole) {
  PrescribingServer server;
  server.call("premade_prescriptions_create", prescription("pp1", "Cold", {line("Aspirin", "Once daily")}));
  // The text includes the line ids, so lines replaced by new ones with the same content would also
  // show as a difference.
  const std::string before = server.call("premade_prescriptions_list").body;
  // Makes the database refuse one line in the middle of a save: Zinc with "Daily" passes, Iron
  // with "Weekly" aborts. The trigger stays in place for the rest of the test.
  server.exec(
      "CREATE TRIGGER refuse_weekly BEFORE INSERT ON premade_prescriptions__medications WHEN NEW.frequency = 'Weekly' "
      "BEGIN SELECT RAISE(ABORT, 'refused line'); END");
  const auto failed = server.call("premade_prescriptions_update",
                                  prescription("pp1", "Flu", {line("Zinc", "Daily"), line("Iron", "Weekly")}));
  EXPECT_EQ(failed.status, 400);
  // A prescription already renamed to "Flu", or one that had lost its Aspirin line, would differ
  // here.
  EXPECT_EQ(server.call("premade_prescriptions_list").body, before);
  // The medication created on the way is gone with the rest.
  EXPECT_EQ(server.texts("SELECT name FROM medications"), (std::vector<std::string>{"Aspirin"}));
  // A create that fails on a line must not leave its prescription behind without lines.
  EXPECT_EQ(server.call("premade_prescriptions_create", prescription("pp2", "Flu", {line("Iron", "Weekly")})).status,
            400);
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM premade_prescriptions"), 1);
  // An unknown id with lines is refused and adds nothing.
  const auto unknown = server.call("premade_prescriptions_update", prescription("none", "X", {line("Zinc", "")}));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, R"("No premade prescription has the id \"none\"")");
  // Without lines the same unknown id is not refused: the update changes nothing and answers null.
  EXPECT_EQ(server.call("premade_prescriptions_update", prescription("none", "X", {})).body,
            "null");
  EXPECT_EQ(server.call("premade_prescriptions_list").body, before);
}

TEST(PremadePrescriptions, OverlappingUpdatesLeaveOneWholeSetOfLines) {
  PrescribingServer server;
  server.call("premade_prescriptions_create", prescription("pp", "Cold", {}));
  constexpr int kWriters = 4;
  constexpr int kRounds = 15;
  constexpr int kLines = 6;
  // Holds each writer until all four have built their data, so that the updates overlap instead of
  // running one after another.
  std::latch start(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // The loop changes w while the threads run, so it is captured by copy. The references stay
    // valid because the threads are joined before those variables go out of scope.
    writers.emplace_back([&, w] {
      PremadePrescriptionCreateOrUpdate data{"pp", fmt::format("Set {}", w), {}};
      for (int i = 0; i < kLines; ++i) {
        data.medications.push_back({"x", fmt::format("Medication {}-{}", w, i), fmt::format("F{}", w), ""});
      }
      start.arrive_and_wait();
      // Calls the service without going through a command. Nothing in the thread catches
      // exceptions, so an update that throws ends the whole test program.
      for (int round = 0; round < kRounds; ++round) update_premade_prescription(server.pool(), data);
    });
  }
  for (auto& writer : writers) writer.join();

  const auto list = nlohmann::json::parse(server.call("premade_prescriptions_list").body);
  ASSERT_EQ(list.size(), 1u);
  // "Set 2" gives "2", the number of the writer whose update took effect last. It can vary from
  // run to run, so the checks below take it from the stored name.
  const std::string set = list.at(0).at("name").get<std::string>().substr(4);
  const auto& lines = list.at(0).at("medications");
  // Interleaved updates could leave 12 lines or a mixture of sets. Six lines that all belong to
  // the writer in the name, in the order of i, mean that one update replaced the others whole.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    EXPECT_EQ(lines.at(i).at("name"), fmt::format("Medication {}-{}", set, i));
    EXPECT_EQ(lines.at(i).at("frequency"), "F" + set);
  }
  // Each name was created once, however many writers met on it.
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM medications"), kWriters * kLines);
}

TEST(PrescribingNames, EmptyOnceTrimmedAreRefusedAndNothingIsStored) {
  PrescribingServer server;
  // One stored row of each kind gives the update cases an existing id, so the blank name is what
  // gets them refused.
  server.medication("m1", "Aspirin");
  server.call("frequencies_create", R"({"data":{"id":"f1","name":"Daily","shortcut":"d"}})");
  server.call("instructions_create", R"({"data":{"id":"i1","title":"Diet","content":""}})");
  server.call("premade_prescriptions_create", prescription("pp1", "Cold", {}));
  const std::string before = server.call("medications_list_all", R"({"sortBy":"name ASC"})").body +
                             server.call("frequencies_list").body + server.call("instructions_list").body +
                             server.call("premade_prescriptions_list").body;

  struct Case {
    std::string command;
    // Builds the request around the name under test, with the other fields filled in acceptably.
    std::function<std::string(const std::string&)> body;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {"medications_create",
       [](const std::string& n) { return nlohmann::json{{"data", {{"id", "m2"}, {"name", n}}}}.dump(); },
       "A medication needs a name"},
      {"medications_update",
       [](const std::string& n) { return nlohmann::json{{"data", {{"id", "m1"}, {"name", n}}}}.dump(); },
       "A medication needs a name"},
      {"frequencies_create",
       [](const std::string& n) {
         return nlohmann::json{{"data", {{"id", "f2"}, {"name", n}, {"shortcut", ""}}}}.dump();
       },
       "A frequency needs a name"},
      {"frequencies_update",
       [](const std::string& n) {
         return nlohmann::json{{"data", {{"id", "f1"}, {"name", n}, {"shortcut", "d"}}}}.dump();
       },
       "A frequency needs a name"},
      {"frequencies_seed",
       [](const std::string& n) {
         // The acceptable entry comes before the blank one. If entries were kept one by one,
         // "Weekly" would remain and show in the comparison at the end.
         return nlohmann::json{{"data",
                                {{{"id", "f3"}, {"name", "Weekly"}, {"shortcut", ""}},
                                 {{"id", "f4"}, {"name", n}, {"shortcut", ""}}}}}
             .dump();
       },
       "A frequency needs a name"},
      {"instructions_create",
       [](const std::string& n) {
         return nlohmann::json{{"data", {{"id", "i2"}, {"title", n}, {"content", "<p>x</p>"}}}}.dump();
       },
       "An instruction sheet needs a title"},
      {"instructions_update",
       [](const std::string& n) {
         return nlohmann::json{{"data", {{"id", "i1"}, {"title", n}, {"content", "<p>x</p>"}}}}.dump();
       },
       "An instruction sheet needs a title"},
      {"premade_prescriptions_create",
       [](const std::string& n) { return prescription("pp2", n, {line("Zinc", "Daily")}); },
       "A premade prescription needs a name"},
      {"premade_prescriptions_update",
       [](const std::string& n) { return prescription("pp1", n, {line("Zinc", "Daily")}); },
       "A premade prescription needs a name"},
      {"premade_prescriptions_update",
       [](const std::string& n) { return prescription("pp1", "Cold", {line("Zinc", "Daily"), line(n, "Daily")}); },
       "Line 2 of the premade prescription needs a medication name"},
  };
  for (const auto& c : cases) {
    // Trimming has to go beyond ASCII: the last two are a no-break space with an ideographic
    // space, and U+FEFF, which Unicode does not class as white space although JavaScript's trim
    // removes it.
    for (const std::string blank : {"", " ", "   ", "\t\r\n", "\u00a0\u3000", "\ufeff"}) {
      SCOPED_TRACE(c.command + " [" + blank + "]");
      const auto reply = server.call(c.command, c.body(blank));
      EXPECT_EQ(reply.status, 400);
      // dump() adds the quotes that the reply carries as a JSON string.
      EXPECT_EQ(reply.body, nlohmann::json(c.rejection).dump());
    }
  }
  // Has to ask the same lists in the same order as above, or the texts would differ by themselves.
  // A Zinc created on the way to a refusal would show in the medications.
  const std::string after = server.call("medications_list_all", R"({"sortBy":"name ASC"})").body +
                            server.call("frequencies_list").body + server.call("instructions_list").body +
                            server.call("premade_prescriptions_list").body;
  EXPECT_EQ(after, before);
  // A name with text around blanks is a name.
  EXPECT_EQ(server.call("medications_create", R"({"data":{"id":"m3","name":" Zinc "}})").body, "null");
}

}  // namespace
}  // namespace quillon
