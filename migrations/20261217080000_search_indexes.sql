-- Substring search. Each searched table has a trigram index over its searched columns, keyed by
-- the table's rowid and kept in step by the triggers below. A LIKE '%...%' search asks the index
-- for the rows that hold every literal run of three or more characters of the pattern, then
-- applies the same LIKE to those rows only, so the results are exactly the plain scan's.
CREATE VIRTUAL TABLE patients_search USING fts5(
    full_name, phone_number, file_code, content = 'patients', content_rowid = 'rowid', tokenize = 'trigram'
);
CREATE TRIGGER patients_search_insert AFTER INSERT ON patients BEGIN
    INSERT INTO patients_search (rowid, full_name, phone_number, file_code)
    VALUES (new.rowid, new.full_name, new.phone_number, new.file_code);
END;
CREATE TRIGGER patients_search_delete AFTER DELETE ON patients BEGIN
    INSERT INTO patients_search (patients_search, rowid, full_name, phone_number, file_code)
    VALUES ('delete', old.rowid, old.full_name, old.phone_number, old.file_code);
END;
CREATE TRIGGER patients_search_update AFTER UPDATE OF full_name, phone_number, file_code ON patients BEGIN
    INSERT INTO patients_search (patients_search, rowid, full_name, phone_number, file_code)
    VALUES ('delete', old.rowid, old.full_name, old.phone_number, old.file_code);
    INSERT INTO patients_search (rowid, full_name, phone_number, file_code)
    VALUES (new.rowid, new.full_name, new.phone_number, new.file_code);
END;
INSERT INTO patients_search (patients_search) VALUES ('rebuild');

CREATE VIRTUAL TABLE allergies_search USING fts5(name, content = 'allergies', content_rowid = 'rowid', tokenize = 'trigram');
CREATE TRIGGER allergies_search_insert AFTER INSERT ON allergies BEGIN
    INSERT INTO allergies_search (rowid, name) VALUES (new.rowid, new.name);
END;
CREATE TRIGGER allergies_search_delete AFTER DELETE ON allergies BEGIN
    INSERT INTO allergies_search (allergies_search, rowid, name) VALUES ('delete', old.rowid, old.name);
END;
CREATE TRIGGER allergies_search_update AFTER UPDATE OF name ON allergies BEGIN
    INSERT INTO allergies_search (allergies_search, rowid, name) VALUES ('delete', old.rowid, old.name);
    INSERT INTO allergies_search (rowid, name) VALUES (new.rowid, new.name);
END;
INSERT INTO allergies_search (allergies_search) VALUES ('rebuild');

CREATE VIRTUAL TABLE chronic_illnesses_search USING fts5(name, content = 'chronic_illnesses', content_rowid = 'rowid', tokenize = 'trigram');
CREATE TRIGGER chronic_illnesses_search_insert AFTER INSERT ON chronic_illnesses BEGIN
    INSERT INTO chronic_illnesses_search (rowid, name) VALUES (new.rowid, new.name);
END;
CREATE TRIGGER chronic_illnesses_search_delete AFTER DELETE ON chronic_illnesses BEGIN
    INSERT INTO chronic_illnesses_search (chronic_illnesses_search, rowid, name) VALUES ('delete', old.rowid, old.name);
END;
CREATE TRIGGER chronic_illnesses_search_update AFTER UPDATE OF name ON chronic_illnesses BEGIN
    INSERT INTO chronic_illnesses_search (chronic_illnesses_search, rowid, name) VALUES ('delete', old.rowid, old.name);
    INSERT INTO chronic_illnesses_search (rowid, name) VALUES (new.rowid, new.name);
END;
INSERT INTO chronic_illnesses_search (chronic_illnesses_search) VALUES ('rebuild');

CREATE VIRTUAL TABLE complaints_search USING fts5(name, content = 'complaints', content_rowid = 'rowid', tokenize = 'trigram');
CREATE TRIGGER complaints_search_insert AFTER INSERT ON complaints BEGIN
    INSERT INTO complaints_search (rowid, name) VALUES (new.rowid, new.name);
END;
CREATE TRIGGER complaints_search_delete AFTER DELETE ON complaints BEGIN
    INSERT INTO complaints_search (complaints_search, rowid, name) VALUES ('delete', old.rowid, old.name);
END;
CREATE TRIGGER complaints_search_update AFTER UPDATE OF name ON complaints BEGIN
    INSERT INTO complaints_search (complaints_search, rowid, name) VALUES ('delete', old.rowid, old.name);
    INSERT INTO complaints_search (rowid, name) VALUES (new.rowid, new.name);
END;
INSERT INTO complaints_search (complaints_search) VALUES ('rebuild');

CREATE VIRTUAL TABLE diagnoses_search USING fts5(name, content = 'diagnoses', content_rowid = 'rowid', tokenize = 'trigram');
CREATE TRIGGER diagnoses_search_insert AFTER INSERT ON diagnoses BEGIN
    INSERT INTO diagnoses_search (rowid, name) VALUES (new.rowid, new.name);
END;
CREATE TRIGGER diagnoses_search_delete AFTER DELETE ON diagnoses BEGIN
    INSERT INTO diagnoses_search (diagnoses_search, rowid, name) VALUES ('delete', old.rowid, old.name);
END;
CREATE TRIGGER diagnoses_search_update AFTER UPDATE OF name ON diagnoses BEGIN
    INSERT INTO diagnoses_search (diagnoses_search, rowid, name) VALUES ('delete', old.rowid, old.name);
    INSERT INTO diagnoses_search (rowid, name) VALUES (new.rowid, new.name);
END;
INSERT INTO diagnoses_search (diagnoses_search) VALUES ('rebuild');

CREATE VIRTUAL TABLE drugs_search USING fts5(name, content = 'drugs', content_rowid = 'rowid', tokenize = 'trigram');
CREATE TRIGGER drugs_search_insert AFTER INSERT ON drugs BEGIN
    INSERT INTO drugs_search (rowid, name) VALUES (new.rowid, new.name);
END;
CREATE TRIGGER drugs_search_delete AFTER DELETE ON drugs BEGIN
    INSERT INTO drugs_search (drugs_search, rowid, name) VALUES ('delete', old.rowid, old.name);
END;
CREATE TRIGGER drugs_search_update AFTER UPDATE OF name ON drugs BEGIN
    INSERT INTO drugs_search (drugs_search, rowid, name) VALUES ('delete', old.rowid, old.name);
    INSERT INTO drugs_search (rowid, name) VALUES (new.rowid, new.name);
END;
INSERT INTO drugs_search (drugs_search) VALUES ('rebuild');

CREATE VIRTUAL TABLE hospitals_search USING fts5(name, content = 'hospitals', content_rowid = 'rowid', tokenize = 'trigram');
CREATE TRIGGER hospitals_search_insert AFTER INSERT ON hospitals BEGIN
    INSERT INTO hospitals_search (rowid, name) VALUES (new.rowid, new.name);
END;
CREATE TRIGGER hospitals_search_delete AFTER DELETE ON hospitals BEGIN
    INSERT INTO hospitals_search (hospitals_search, rowid, name) VALUES ('delete', old.rowid, old.name);
END;
CREATE TRIGGER hospitals_search_update AFTER UPDATE OF name ON hospitals BEGIN
    INSERT INTO hospitals_search (hospitals_search, rowid, name) VALUES ('delete', old.rowid, old.name);
    INSERT INTO hospitals_search (rowid, name) VALUES (new.rowid, new.name);
END;
INSERT INTO hospitals_search (hospitals_search) VALUES ('rebuild');

CREATE VIRTUAL TABLE medications_search USING fts5(name, content = 'medications', content_rowid = 'rowid', tokenize = 'trigram');
CREATE TRIGGER medications_search_insert AFTER INSERT ON medications BEGIN
    INSERT INTO medications_search (rowid, name) VALUES (new.rowid, new.name);
END;
CREATE TRIGGER medications_search_delete AFTER DELETE ON medications BEGIN
    INSERT INTO medications_search (medications_search, rowid, name) VALUES ('delete', old.rowid, old.name);
END;
CREATE TRIGGER medications_search_update AFTER UPDATE OF name ON medications BEGIN
    INSERT INTO medications_search (medications_search, rowid, name) VALUES ('delete', old.rowid, old.name);
    INSERT INTO medications_search (rowid, name) VALUES (new.rowid, new.name);
END;
INSERT INTO medications_search (medications_search) VALUES ('rebuild');

CREATE VIRTUAL TABLE signs_search USING fts5(name, content = 'signs', content_rowid = 'rowid', tokenize = 'trigram');
CREATE TRIGGER signs_search_insert AFTER INSERT ON signs BEGIN
    INSERT INTO signs_search (rowid, name) VALUES (new.rowid, new.name);
END;
CREATE TRIGGER signs_search_delete AFTER DELETE ON signs BEGIN
    INSERT INTO signs_search (signs_search, rowid, name) VALUES ('delete', old.rowid, old.name);
END;
CREATE TRIGGER signs_search_update AFTER UPDATE OF name ON signs BEGIN
    INSERT INTO signs_search (signs_search, rowid, name) VALUES ('delete', old.rowid, old.name);
    INSERT INTO signs_search (rowid, name) VALUES (new.rowid, new.name);
END;
INSERT INTO signs_search (signs_search) VALUES ('rebuild');

CREATE VIRTUAL TABLE surgeries_search USING fts5(name, content = 'surgeries', content_rowid = 'rowid', tokenize = 'trigram');
CREATE TRIGGER surgeries_search_insert AFTER INSERT ON surgeries BEGIN
    INSERT INTO surgeries_search (rowid, name) VALUES (new.rowid, new.name);
END;
CREATE TRIGGER surgeries_search_delete AFTER DELETE ON surgeries BEGIN
    INSERT INTO surgeries_search (surgeries_search, rowid, name) VALUES ('delete', old.rowid, old.name);
END;
CREATE TRIGGER surgeries_search_update AFTER UPDATE OF name ON surgeries BEGIN
    INSERT INTO surgeries_search (surgeries_search, rowid, name) VALUES ('delete', old.rowid, old.name);
    INSERT INTO surgeries_search (rowid, name) VALUES (new.rowid, new.name);
END;
INSERT INTO surgeries_search (surgeries_search) VALUES ('rebuild');

CREATE VIRTUAL TABLE tests_search USING fts5(name, content = 'tests', content_rowid = 'rowid', tokenize = 'trigram');
CREATE TRIGGER tests_search_insert AFTER INSERT ON tests BEGIN
    INSERT INTO tests_search (rowid, name) VALUES (new.rowid, new.name);
END;
CREATE TRIGGER tests_search_delete AFTER DELETE ON tests BEGIN
    INSERT INTO tests_search (tests_search, rowid, name) VALUES ('delete', old.rowid, old.name);
END;
CREATE TRIGGER tests_search_update AFTER UPDATE OF name ON tests BEGIN
    INSERT INTO tests_search (tests_search, rowid, name) VALUES ('delete', old.rowid, old.name);
    INSERT INTO tests_search (rowid, name) VALUES (new.rowid, new.name);
END;
INSERT INTO tests_search (tests_search) VALUES ('rebuild');

-- The patients page sorts by name or birth date.
CREATE INDEX patients_by_full_name ON patients (full_name);
CREATE INDEX patients_by_birth_date ON patients (birth_date);

-- What belongs to one patient: read by the patient's page, removed with the patient (its papers
-- are indexed by the visit indexes).
CREATE INDEX patients__allergies_patient_id ON patients__allergies (patient_id);
CREATE INDEX patients__chronic_illnesses_patient_id ON patients__chronic_illnesses (patient_id);
CREATE INDEX patients__surgeries_patient_id ON patients__surgeries (patient_id);
CREATE INDEX patients__drugs_patient_id ON patients__drugs (patient_id);
CREATE INDEX operations_patient_id ON operations (patient_id);

-- The operations page lists one status in date order.
CREATE INDEX operations_by_status_datetime ON operations (status, datetime);
