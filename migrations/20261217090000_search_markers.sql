-- The first search indexes read their texts from the searched tables; these keep their own copy
-- with a marker (below), so they are made again.
DROP TRIGGER patients_search_insert;
DROP TRIGGER patients_search_delete;
DROP TRIGGER patients_search_update;
DROP TABLE patients_search;
DROP TRIGGER allergies_search_insert;
DROP TRIGGER allergies_search_delete;
DROP TRIGGER allergies_search_update;
DROP TABLE allergies_search;
DROP TRIGGER chronic_illnesses_search_insert;
DROP TRIGGER chronic_illnesses_search_delete;
DROP TRIGGER chronic_illnesses_search_update;
DROP TABLE chronic_illnesses_search;
DROP TRIGGER complaints_search_insert;
DROP TRIGGER complaints_search_delete;
DROP TRIGGER complaints_search_update;
DROP TABLE complaints_search;
DROP TRIGGER diagnoses_search_insert;
DROP TRIGGER diagnoses_search_delete;
DROP TRIGGER diagnoses_search_update;
DROP TABLE diagnoses_search;
DROP TRIGGER drugs_search_insert;
DROP TRIGGER drugs_search_delete;
DROP TRIGGER drugs_search_update;
DROP TABLE drugs_search;
DROP TRIGGER hospitals_search_insert;
DROP TRIGGER hospitals_search_delete;
DROP TRIGGER hospitals_search_update;
DROP TABLE hospitals_search;
DROP TRIGGER medications_search_insert;
DROP TRIGGER medications_search_delete;
DROP TRIGGER medications_search_update;
DROP TABLE medications_search;
DROP TRIGGER signs_search_insert;
DROP TRIGGER signs_search_delete;
DROP TRIGGER signs_search_update;
DROP TABLE signs_search;
DROP TRIGGER surgeries_search_insert;
DROP TRIGGER surgeries_search_delete;
DROP TRIGGER surgeries_search_update;
DROP TABLE surgeries_search;
DROP TRIGGER tests_search_insert;
DROP TRIGGER tests_search_delete;
DROP TRIGGER tests_search_update;
DROP TABLE tests_search;

-- Substring search. Each searched table has a trigram index, "<table>_search", keyed by the
-- table's rowid and kept in step by the triggers below. A LIKE '%...%' search asks the index for
-- the rows that hold every literal run of three or more characters of the pattern, then applies
-- the same LIKE to those rows only, so the results are exactly those of a plain scan.
--
-- The index folds letter case more widely than LIKE, which folds ASCII letters only. A row whose
-- texts hold nothing but ASCII and Arabic characters (where the two rules agree), and that is live,
-- has an empty `marker`; every other row has the marker "verify". For a pattern of one literal run
-- of such characters, an unmarked row matches in the index exactly when it matches the LIKE, so it
-- is counted without being read; marked rows are always read and checked.
CREATE VIRTUAL TABLE patients_search USING fts5(full_name, phone_number, file_code, marker, tokenize = 'trigram');
CREATE TRIGGER patients_search_insert AFTER INSERT ON patients BEGIN
    INSERT INTO patients_search (rowid, full_name, phone_number, file_code, marker)
    VALUES (new.rowid, new.full_name, new.phone_number, new.file_code,
            CASE WHEN (new.full_name || new.phone_number || new.file_code) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.full_name || new.phone_number || new.file_code, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
CREATE TRIGGER patients_search_delete AFTER DELETE ON patients BEGIN
    DELETE FROM patients_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER patients_search_update AFTER UPDATE OF full_name, phone_number, file_code ON patients BEGIN
    DELETE FROM patients_search WHERE rowid = old.rowid;
    INSERT INTO patients_search (rowid, full_name, phone_number, file_code, marker)
    VALUES (new.rowid, new.full_name, new.phone_number, new.file_code,
            CASE WHEN (new.full_name || new.phone_number || new.file_code) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.full_name || new.phone_number || new.file_code, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
INSERT INTO patients_search (rowid, full_name, phone_number, file_code, marker)
SELECT rowid, full_name, phone_number, file_code,
       CASE WHEN (full_name || phone_number || file_code) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(full_name || phone_number || file_code, char(0)) > 0 THEN 'verify' ELSE '' END
FROM patients;

CREATE VIRTUAL TABLE allergies_search USING fts5(name, marker, tokenize = 'trigram');
CREATE TRIGGER allergies_search_insert AFTER INSERT ON allergies BEGIN
    INSERT INTO allergies_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
CREATE TRIGGER allergies_search_delete AFTER DELETE ON allergies BEGIN
    DELETE FROM allergies_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER allergies_search_update AFTER UPDATE OF name, is_deleted ON allergies BEGIN
    DELETE FROM allergies_search WHERE rowid = old.rowid;
    INSERT INTO allergies_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
INSERT INTO allergies_search (rowid, name, marker)
SELECT rowid, name, CASE WHEN is_deleted OR (name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(name, char(0)) > 0 THEN 'verify' ELSE '' END FROM allergies;

CREATE VIRTUAL TABLE chronic_illnesses_search USING fts5(name, marker, tokenize = 'trigram');
CREATE TRIGGER chronic_illnesses_search_insert AFTER INSERT ON chronic_illnesses BEGIN
    INSERT INTO chronic_illnesses_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
CREATE TRIGGER chronic_illnesses_search_delete AFTER DELETE ON chronic_illnesses BEGIN
    DELETE FROM chronic_illnesses_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER chronic_illnesses_search_update AFTER UPDATE OF name, is_deleted ON chronic_illnesses BEGIN
    DELETE FROM chronic_illnesses_search WHERE rowid = old.rowid;
    INSERT INTO chronic_illnesses_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
INSERT INTO chronic_illnesses_search (rowid, name, marker)
SELECT rowid, name, CASE WHEN is_deleted OR (name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(name, char(0)) > 0 THEN 'verify' ELSE '' END FROM chronic_illnesses;

CREATE VIRTUAL TABLE complaints_search USING fts5(name, marker, tokenize = 'trigram');
CREATE TRIGGER complaints_search_insert AFTER INSERT ON complaints BEGIN
    INSERT INTO complaints_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
CREATE TRIGGER complaints_search_delete AFTER DELETE ON complaints BEGIN
    DELETE FROM complaints_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER complaints_search_update AFTER UPDATE OF name, is_deleted ON complaints BEGIN
    DELETE FROM complaints_search WHERE rowid = old.rowid;
    INSERT INTO complaints_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
INSERT INTO complaints_search (rowid, name, marker)
SELECT rowid, name, CASE WHEN is_deleted OR (name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(name, char(0)) > 0 THEN 'verify' ELSE '' END FROM complaints;

CREATE VIRTUAL TABLE diagnoses_search USING fts5(name, marker, tokenize = 'trigram');
CREATE TRIGGER diagnoses_search_insert AFTER INSERT ON diagnoses BEGIN
    INSERT INTO diagnoses_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
CREATE TRIGGER diagnoses_search_delete AFTER DELETE ON diagnoses BEGIN
    DELETE FROM diagnoses_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER diagnoses_search_update AFTER UPDATE OF name, is_deleted ON diagnoses BEGIN
    DELETE FROM diagnoses_search WHERE rowid = old.rowid;
    INSERT INTO diagnoses_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
INSERT INTO diagnoses_search (rowid, name, marker)
SELECT rowid, name, CASE WHEN is_deleted OR (name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(name, char(0)) > 0 THEN 'verify' ELSE '' END FROM diagnoses;

CREATE VIRTUAL TABLE drugs_search USING fts5(name, marker, tokenize = 'trigram');
CREATE TRIGGER drugs_search_insert AFTER INSERT ON drugs BEGIN
    INSERT INTO drugs_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
CREATE TRIGGER drugs_search_delete AFTER DELETE ON drugs BEGIN
    DELETE FROM drugs_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER drugs_search_update AFTER UPDATE OF name, is_deleted ON drugs BEGIN
    DELETE FROM drugs_search WHERE rowid = old.rowid;
    INSERT INTO drugs_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
INSERT INTO drugs_search (rowid, name, marker)
SELECT rowid, name, CASE WHEN is_deleted OR (name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(name, char(0)) > 0 THEN 'verify' ELSE '' END FROM drugs;

CREATE VIRTUAL TABLE hospitals_search USING fts5(name, marker, tokenize = 'trigram');
CREATE TRIGGER hospitals_search_insert AFTER INSERT ON hospitals BEGIN
    INSERT INTO hospitals_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
CREATE TRIGGER hospitals_search_delete AFTER DELETE ON hospitals BEGIN
    DELETE FROM hospitals_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER hospitals_search_update AFTER UPDATE OF name, is_deleted ON hospitals BEGIN
    DELETE FROM hospitals_search WHERE rowid = old.rowid;
    INSERT INTO hospitals_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
INSERT INTO hospitals_search (rowid, name, marker)
SELECT rowid, name, CASE WHEN is_deleted OR (name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(name, char(0)) > 0 THEN 'verify' ELSE '' END FROM hospitals;

CREATE VIRTUAL TABLE medications_search USING fts5(name, marker, tokenize = 'trigram');
CREATE TRIGGER medications_search_insert AFTER INSERT ON medications BEGIN
    INSERT INTO medications_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
CREATE TRIGGER medications_search_delete AFTER DELETE ON medications BEGIN
    DELETE FROM medications_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER medications_search_update AFTER UPDATE OF name, is_deleted ON medications BEGIN
    DELETE FROM medications_search WHERE rowid = old.rowid;
    INSERT INTO medications_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
INSERT INTO medications_search (rowid, name, marker)
SELECT rowid, name, CASE WHEN is_deleted OR (name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(name, char(0)) > 0 THEN 'verify' ELSE '' END FROM medications;

CREATE VIRTUAL TABLE signs_search USING fts5(name, marker, tokenize = 'trigram');
CREATE TRIGGER signs_search_insert AFTER INSERT ON signs BEGIN
    INSERT INTO signs_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
CREATE TRIGGER signs_search_delete AFTER DELETE ON signs BEGIN
    DELETE FROM signs_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER signs_search_update AFTER UPDATE OF name, is_deleted ON signs BEGIN
    DELETE FROM signs_search WHERE rowid = old.rowid;
    INSERT INTO signs_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
INSERT INTO signs_search (rowid, name, marker)
SELECT rowid, name, CASE WHEN is_deleted OR (name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(name, char(0)) > 0 THEN 'verify' ELSE '' END FROM signs;

CREATE VIRTUAL TABLE surgeries_search USING fts5(name, marker, tokenize = 'trigram');
CREATE TRIGGER surgeries_search_insert AFTER INSERT ON surgeries BEGIN
    INSERT INTO surgeries_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
CREATE TRIGGER surgeries_search_delete AFTER DELETE ON surgeries BEGIN
    DELETE FROM surgeries_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER surgeries_search_update AFTER UPDATE OF name, is_deleted ON surgeries BEGIN
    DELETE FROM surgeries_search WHERE rowid = old.rowid;
    INSERT INTO surgeries_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
INSERT INTO surgeries_search (rowid, name, marker)
SELECT rowid, name, CASE WHEN is_deleted OR (name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(name, char(0)) > 0 THEN 'verify' ELSE '' END FROM surgeries;

CREATE VIRTUAL TABLE tests_search USING fts5(name, marker, tokenize = 'trigram');
CREATE TRIGGER tests_search_insert AFTER INSERT ON tests BEGIN
    INSERT INTO tests_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
CREATE TRIGGER tests_search_delete AFTER DELETE ON tests BEGIN
    DELETE FROM tests_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER tests_search_update AFTER UPDATE OF name, is_deleted ON tests BEGIN
    DELETE FROM tests_search WHERE rowid = old.rowid;
    INSERT INTO tests_search (rowid, name, marker) VALUES (new.rowid, new.name, CASE WHEN new.is_deleted OR (new.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(new.name, char(0)) > 0 THEN 'verify' ELSE '' END);
END;
INSERT INTO tests_search (rowid, name, marker)
SELECT rowid, name, CASE WHEN is_deleted OR (name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(name, char(0)) > 0 THEN 'verify' ELSE '' END FROM tests;

-- A search probes the patient and surgery of each operation of a status without reading the row.
DROP INDEX operations_by_status_datetime;
CREATE INDEX operations_by_status_datetime ON operations (status, datetime, patient_id, surgery_id);
