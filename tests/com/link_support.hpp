#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/state/app_state.hpp"
#include "fakes/secretary_station.hpp"
#include "helpers/scoped_env.hpp"
#include "platform/event_hub.hpp"
#include "support/temp_dir.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/store.hpp"

namespace quillon::testing {

using namespace std::chrono_literals;

// This station for the link's tests: a fresh application folder with a migrated database, the
// clinic account of this test process (or the one given), the local address 127.0.0.1 (so every scan stays on the loopback),
// and a recorder of the events it emits.
class LinkStation {
 public:
  explicit LinkStation(std::string account_id = default_account_id()) {
    paths_ = ensure_app_folders();
    pool_ = init_database(paths_.database_file_path, [] { throw std::runtime_error("migrations failed"); });
    app_.manage(AppState{pool_, std::move(account_id)});
    events_ = app_.events().subscribe();
  }

  AppHandle& app() { return app_; }
  db::Pool& pool() { return *pool_; }
  const AppPaths& paths() const { return paths_; }

  void exec(const std::string& sql, const std::vector<db::Value>& values = {}) { db::execute(*pool_, sql, values); }
  std::int64_t count(const std::string& sql, const std::vector<db::Value>& values = {}) {
    return db::fetch_one(*pool_, sql, values, [](db::Statement& row) { return row.column_int64(0); });
  }
  std::string text(const std::string& sql, const std::vector<db::Value>& values = {}) {
    return db::fetch_one(*pool_, sql, values, [](db::Statement& row) { return row.column_text(0); });
  }

  // The link as a pairing would leave it.
  void link_to(const std::string& address, const std::string& status = "Connected") {
    config_set(*pool_, "secretary_ip", address);
    config_set(*pool_, "conn_status", status);
  }

  void patient(const std::string& id, const std::string& full_name = "Patient", const std::string& phone = "",
               const std::string& file_code = "") {
    exec(
        "INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, gender, job, address, weight, "
        "height, number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
        "VALUES (?, ?, ?, '1990-01-01T00:00:00+00:00', ?, 'Female', '', '', 0, 0, 0, 0, 0, '', "
        "'2024-01-01T00:00:00+00:00')",
        {id, file_code, full_name, phone});
  }

  void visit(const std::string& id, const std::string& patient_id, const std::string& status,
             const std::string& datetime = "2024-01-01T10:00:00+00:00") {
    exec("INSERT INTO visits (id, patient_id, price, datetime, status) VALUES (?, ?, 0, ?, ?)",
         {id, patient_id, datetime, status});
  }

  // Events emitted since the last call, waiting up to `quiet` for each further one.
  std::vector<platform::Event> events(std::chrono::milliseconds quiet = 200ms) {
    std::vector<platform::Event> seen;
    while (auto event = events_->next(quiet)) seen.push_back(*event);
    return seen;
  }

  // The events of one name, in order.
  std::vector<std::string> payloads(const std::vector<platform::Event>& events, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& event : events) {
      if (event.name == name) found.push_back(event.payload);
    }
    return found;
  }

 private:
  TempDir dir_;
  ScopedEnv data_home_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
  ScopedEnv local_ip_{"QUILLON_LOCAL_IP", "127.0.0.1"};
  AppPaths paths_;
  std::shared_ptr<db::Pool> pool_;
  AppHandle app_;
  std::shared_ptr<platform::EventHub::Subscription> events_;
};

}  // namespace quillon::testing
