#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/com/server/extract.hpp"
#include "core/com/server/models.hpp"
#include "platform/http/server.hpp"

// The handlers of the LAN routes, each a function of its inputs already read and checked. A
// database failure throws; the server then answers 500 and logs it.
namespace quillon {

class AppHandle;

namespace lan {

// The text of the open-visit refusal for a patient this station does not hold.
inline constexpr std::string_view kUnknownPatient =
    "هذه المريض ليس موجود بقاعدة البيانات عند الطبيب يرجى حذف الحجز وتسجيله من جديد";

// The most test names one "/add-paper" form may carry (a real laboratory request names a few
// dozen); a form past it is refused with 400 null before anything is stored.
inline constexpr std::size_t kMaxPaperTestNames = 1000;

// The reply forms: `null` (200 or a refusal status), {"detail": text} with 400, a JSON value
// with 200, and 204 without a body.
platform::http::Response null_reply(unsigned status = 200);
platform::http::Response detail_reply(std::string_view detail);
platform::http::Response data_reply(std::string json_text);
platform::http::Response no_content_reply();

platform::http::Response discover();
// `peer` is the request's TCP peer address: the address the station states must be it. Refused
// (400 null, nothing changed) unless the account is this clinic's (an empty one never is), and,
// when another address is paired, unless the link loop found that one silent.
platform::http::Response connect(AppHandle& app, const SecretaryState& state, std::string_view peer);
platform::http::Response open_visit_new(AppHandle& app, const Appointment& appointment);
platform::http::Response open_visit_registered(AppHandle& app, const OpenVisit& visit);
platform::http::Response open_visit_paused(AppHandle& app, const ResumeSession& resume);
platform::http::Response add_paper(AppHandle& app, AddPaperForm& form);
platform::http::Response active_session(AppHandle& app);
platform::http::Response get_patient(AppHandle& app, const PatientQuery& query);
platform::http::Response get_tests(AppHandle& app);
platform::http::Response delete_visit(AppHandle& app, std::string_view visit_id);
platform::http::Response message(AppHandle& app, const Message& message);

}  // namespace lan
}  // namespace quillon
