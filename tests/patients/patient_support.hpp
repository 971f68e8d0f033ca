/*
 * Builds the patient form that tests send and wraps a command call so that its reply comes back as
 * parsed JSON. A test takes a form from patient_form, overwrites the fields it cares about, and
 * passes it to call_json under the "data" key.
 */
#pragma once

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "handlers/command_server.hpp"

namespace quillon::testing {

// The patient form as the interface sends it, with the given name and lists.
inline nlohmann::json patient_form(const std::string& id, const std::string& full_name,
                                   const std::vector<std::string>& illnesses = {},
                                   const std::vector<std::string>& allergies = {},
                                   const std::vector<std::string>& surgeries = {},
                                   const std::vector<std::string>& drugs = {}) {
  // The parameters take illnesses before allergies, while the keys below run the other way round,
  // so mind the order when passing lists by position. createdAt is null until a test sets it.
  return {{"id", id},
          {"fileCode", ""},
          {"fullName", full_name},
          {"birthDate", "1990-05-01"},
          {"phoneNumber", "07701234567"},
          {"gender", "Female"},
          {"address", "Baghdad"},
          {"maritalStatus", "Married"},
          {"job", "Teacher"},
          {"weight", 61.5},
          {"height", 165.0},
          {"numberChildren", 2},
          {"numberPregnancies", 3},
          {"numberMiscarriages", 1},
          {"isSmoker", "No"},
          {"isAlcoholic", "No"},
          {"isPregnant", "NotSpecified"},
          {"isBreastfeeding", "NotSpecified"},
          {"hadIvf", "No"},
          {"hadIui", "No"},
          {"babyFeedingMethod", "Breast"},
          {"babyBirthMethod", "Natural"},
          {"bloodType", "A+"},
          {"allergiesNames", allergies},
          {"illnessesNames", illnesses},
          {"surgeriesNames", surgeries},
          {"drugsNames", drugs},
          {"createdAt", nullptr}};
}

// A command call whose body is JSON; the reply's body parsed.
struct JsonReply {
  int status = 0;
  nlohmann::json body;
};

inline JsonReply call_json(CommandServer& server, const std::string& command, const nlohmann::json& arguments) {
  const auto reply = server.call(command, arguments.dump());
  // The false turns exceptions off: a body that is not JSON becomes a discarded value instead of
  // throwing, and the status can still be checked.
  return {reply.status, nlohmann::json::parse(reply.body, nullptr, false)};
}

}  // namespace quillon::testing
