-- The patient lists walk these indexes in the page's order and test the searched texts on the
-- index entries, so that only the page's rows are read from the table; a search too short for
-- the trigram index counts its matches over the narrow name index instead of the wide table.
DROP INDEX patients_by_full_name;
CREATE INDEX patients_by_full_name ON patients (full_name, phone_number, file_code);
DROP INDEX patients_by_birth_date;
CREATE INDEX patients_by_birth_date ON patients (birth_date, full_name, phone_number, file_code);
