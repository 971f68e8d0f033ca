#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/helpers/fs.hpp"
#include "utils/records/records.hpp"

// Records shared by several subsystems, and the small row forms of counts and sums.
namespace quillon {

// AppPaths (utils/helpers/fs.hpp) in its JSON form; a path that is not valid Unicode fails the write.
QUILLON_RECORD(AppPaths, app_dir, main_dir, restore_backup_dir, assets_dir_path, assets_papers_path,
               database_dir_path, database_file_path, log_file_path, temp_dir_path)

// The interface language.
enum class Locale { en, ar };
QUILLON_VALUE_SET(Locale, en, ar)

// The state of the link to the secretary station; the link is up when Connected or Incompatible.
enum class ConnStatusEnum { NoNetwork, Connected, Disconnected, Incompatible };
QUILLON_VALUE_SET(ConnStatusEnum, NoNetwork, Connected, Disconnected, Incompatible)

// The reply of app_data.
struct AppData {
  ConnStatusEnum conn_status = ConnStatusEnum::NoNetwork;
  std::string local_ip;
  std::string oldest_visit_datetime;
  AppPaths paths;
};
QUILLON_RECORD(AppData, conn_status, local_ip, oldest_visit_datetime, paths)

// A name with how often it occurs: one line of a most-common list.
struct Common {
  std::string name;
  std::int32_t count = 0;
};
QUILLON_RECORD(Common, name, count)

// One page of a paged list.
template <class T>
struct PaginatedResponse {
  std::vector<T> data;
  std::int32_t page = 0;
  std::int32_t page_size = 0;
  std::int32_t total_pages = 0;
  std::int32_t total_items = 0;

  QUILLON_GENERIC_RECORD(PaginatedResponse, data, page, page_size, total_pages, total_items)
};

// One line of a prescription.
struct PrescriptionItem {
  std::string id;
  std::string name;
  std::string frequency;
  std::string note;
};
QUILLON_RECORD(PrescriptionItem, id, name, frequency, note)

// A date range of RFC 3339 texts; an absent end is open.
struct FromTo {
  std::optional<std::string> from;
  std::optional<std::string> to;
};
QUILLON_RECORD(FromTo, from, to)

// Whether a scan for the secretary station is running.
enum class DiscoveringStatus { Active, Idle };
QUILLON_VALUE_SET(DiscoveringStatus, Active, Idle)

// The failure value of clear_chat, known to the interface as `Error`: a value set whose one
// variant, Generic, carries the failure's text, written {"Generic":"…"}.
struct ErrorValue {
  std::string generic;
};

// Row forms of queries whose result is no record of its own.
struct CountRow {
  std::int32_t count = 0;
};
QUILLON_RECORD(CountRow, count)

// Sums are 64-bit and signed: many prices overflow 32 bits, and profits can be negative.
struct VisitsAmountRow {
  std::int64_t amount = 0;
  std::uint32_t visits_count = 0;
};
QUILLON_RECORD(VisitsAmountRow, amount, visits_count)

struct AmountRow {
  std::int64_t amount = 0;
};
QUILLON_RECORD(AmountRow, amount)

struct OldestVisitRow {
  std::string datetime;
};
QUILLON_RECORD(OldestVisitRow, datetime)

}  // namespace quillon

namespace quillon::records {

template <>
struct JsonForm<ErrorValue> {
  static void write(const ErrorValue& value, std::string& out) {
    out += "{\"Generic\":";
    json::write_string(out, value.generic);
    out += '}';
  }
};

template <>
struct BindingForm<ErrorValue> {
  static BindingType type(TypeRegistry& registry);
};

}  // namespace quillon::records
