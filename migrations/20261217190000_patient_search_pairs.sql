-- A patient search of two characters. No trigram holds two characters alone, but wherever a text
-- holds them they either begin one of its trigrams or are its last two characters. The trigram
-- index's vocabulary lists the trigrams that begin with them (a range of its terms); the indexes
-- of each searched text's last two characters, which SQLite keeps by itself, give the rest. Each
-- text is read as the trigram index reads it: up to a NUL (as LIKE and substr also do), and a blob
-- as the text of its bytes.
CREATE VIRTUAL TABLE patients_search_terms USING fts5vocab(patients_search, 'row');
CREATE INDEX patients_full_name_end ON patients (substr(CAST(full_name AS TEXT), -2));
CREATE INDEX patients_phone_number_end ON patients (substr(CAST(phone_number AS TEXT), -2));
CREATE INDEX patients_file_code_end ON patients (substr(CAST(file_code AS TEXT), -2));
