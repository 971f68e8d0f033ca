#pragma once

#include <string_view>
#include <vector>

#include "atoms/premade_prescriptions/models.hpp"
#include "utils/helpers/db.hpp"

namespace quillon {

// Every premade prescription by name (byte order; equal names by id), each with its lines in the
// order of its last save: the line's own id, the medication's current name (also of a medication
// deleted from the catalog), the frequency text and the note.
std::vector<PremadePrescription> list_premade_prescriptions(db::Pool& pool);

// Writes one line per item of `data.medications`, in order: the medication found by its exact
// name (deleted or not, never revived) or created, a new line id, the frequency as sent and the
// empty note. Runs inside the caller's transaction.
void insert_premade_prescription_medications(db::Connection& connection,
                                             const PremadePrescriptionCreateOrUpdate& data);

// The prescription and its lines, in one transaction.
void create_premade_prescription(db::Pool& pool, const PremadePrescriptionCreateOrUpdate& data);

// Renames the prescription and replaces its lines, in one transaction: overlapping updates leave
// one of the given sets of lines whole. An unknown id with lines is refused; without lines it
// changes nothing.
void update_premade_prescription(db::Pool& pool, const PremadePrescriptionCreateOrUpdate& data);

// Deletes the prescription; the schema's cascade deletes its lines.
void delete_premade_prescription(db::Pool& pool, std::string_view id);

}  // namespace quillon
