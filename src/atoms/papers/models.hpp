#pragma once

#include <optional>
#include <string>
#include <vector>

#include "utils/records/records.hpp"

// The records of papers: a patient's documents stored as files, linked to tests.
namespace quillon {

// One stored paper with the names of its tests. Read from a row with T = text (the list queries'
// GROUP_CONCAT of the distinct test names, "" when there are none) and replied with T = a list
// of text, file_path then resolved against the application folder.
template <class T = std::vector<std::string>>
struct Paper {
  std::string id;
  std::string note;
  std::string datetime;
  std::string file_path;
  std::string connection_id;  // the relay connection that delivered it; "" for an upload
  T tests;

  QUILLON_GENERIC_RECORD(Paper, id, note, datetime, file_path, connection_id, tests)
};

// What papers_upload and papers_create receive. `file` is a path, never the file's content; an
// absent datetime is stamped by the storing command.
struct PaperCreateOrUpdate {
  std::string note;
  std::string file;
  std::string patient_id;
  std::string connection_id;
  std::vector<std::string> tests;
  std::optional<std::string> datetime;
};
QUILLON_RECORD(PaperCreateOrUpdate, note, file, patient_id, connection_id, tests, datetime)

// The stored file of a paper, for its deletion.
struct PaperFileRow {
  std::string id;
  std::string file_path;
};
QUILLON_RECORD(PaperFileRow, id, file_path)

}  // namespace quillon
