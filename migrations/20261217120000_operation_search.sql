-- The operations search looks for its text in the patient's full name and the surgery's name.
-- `operation_names` keeps, for each operation (by its rowid), its status and both names, kept in
-- step by the triggers below with the operations and with renames of their patients and
-- surgeries; its index lets a short search test the names of one status's operations without
-- reading the operations, patients and surgeries. The trigram index `operations_search` reads its
-- texts from it, so that a longer search finds and counts its operations from the index. As in
-- the other search indexes, a row whose names hold only ASCII and Arabic characters has an empty
-- `marker` and matches in the index exactly when it matches the LIKE; every other row is marked
-- "verify" and is checked.
CREATE TABLE operation_names (
    operation_rowid INTEGER PRIMARY KEY,
    status TEXT NOT NULL,
    patient_name TEXT NOT NULL,
    surgery_name TEXT NOT NULL,
    marker TEXT NOT NULL
);
CREATE INDEX operation_names_by_status ON operation_names (status, patient_name, surgery_name);
CREATE VIRTUAL TABLE operations_search USING fts5(
    patient_name, surgery_name, status, marker,
    content = 'operation_names', content_rowid = 'operation_rowid', tokenize = 'trigram'
);

CREATE TRIGGER operation_names_insert AFTER INSERT ON operation_names BEGIN
    INSERT INTO operations_search (rowid, patient_name, surgery_name, status, marker)
    VALUES (new.operation_rowid, new.patient_name, new.surgery_name, new.status, new.marker);
END;
CREATE TRIGGER operation_names_delete AFTER DELETE ON operation_names BEGIN
    INSERT INTO operations_search (operations_search, rowid, patient_name, surgery_name, status, marker)
    VALUES ('delete', old.operation_rowid, old.patient_name, old.surgery_name, old.status, old.marker);
END;
CREATE TRIGGER operation_names_update AFTER UPDATE ON operation_names BEGIN
    INSERT INTO operations_search (operations_search, rowid, patient_name, surgery_name, status, marker)
    VALUES ('delete', old.operation_rowid, old.patient_name, old.surgery_name, old.status, old.marker);
    INSERT INTO operations_search (rowid, patient_name, surgery_name, status, marker)
    VALUES (new.operation_rowid, new.patient_name, new.surgery_name, new.status, new.marker);
END;

CREATE TRIGGER operations_search_insert AFTER INSERT ON operations BEGIN
    INSERT INTO operation_names (operation_rowid, status, patient_name, surgery_name, marker)
    SELECT new.rowid, new.status, p.full_name, s.name, CASE WHEN (p.full_name || s.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(p.full_name || s.name, char(0)) > 0 THEN 'verify' ELSE '' END
    FROM patients AS p, surgeries AS s WHERE p.id = new.patient_id AND s.id = new.surgery_id;
END;
CREATE TRIGGER operations_search_delete AFTER DELETE ON operations BEGIN
    DELETE FROM operation_names WHERE operation_rowid = old.rowid;
END;
CREATE TRIGGER operations_search_update AFTER UPDATE OF patient_id, surgery_id, status ON operations BEGIN
    DELETE FROM operation_names WHERE operation_rowid = old.rowid;
    INSERT INTO operation_names (operation_rowid, status, patient_name, surgery_name, marker)
    SELECT new.rowid, new.status, p.full_name, s.name, CASE WHEN (p.full_name || s.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(p.full_name || s.name, char(0)) > 0 THEN 'verify' ELSE '' END
    FROM patients AS p, surgeries AS s WHERE p.id = new.patient_id AND s.id = new.surgery_id;
END;
CREATE TRIGGER patients_operations_search_update AFTER UPDATE OF id, full_name ON patients BEGIN
    DELETE FROM operation_names
    WHERE operation_rowid IN (SELECT rowid FROM operations WHERE patient_id IN (old.id, new.id));
    INSERT INTO operation_names (operation_rowid, status, patient_name, surgery_name, marker)
    SELECT o.rowid, o.status, p.full_name, s.name, CASE WHEN (p.full_name || s.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(p.full_name || s.name, char(0)) > 0 THEN 'verify' ELSE '' END
    FROM operations AS o JOIN patients AS p ON p.id = o.patient_id JOIN surgeries AS s ON s.id = o.surgery_id
    WHERE o.patient_id IN (old.id, new.id);
END;
CREATE TRIGGER surgeries_operations_search_update AFTER UPDATE OF id, name ON surgeries BEGIN
    DELETE FROM operation_names
    WHERE operation_rowid IN (SELECT rowid FROM operations WHERE surgery_id IN (old.id, new.id));
    INSERT INTO operation_names (operation_rowid, status, patient_name, surgery_name, marker)
    SELECT o.rowid, o.status, p.full_name, s.name, CASE WHEN (p.full_name || s.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(p.full_name || s.name, char(0)) > 0 THEN 'verify' ELSE '' END
    FROM operations AS o JOIN patients AS p ON p.id = o.patient_id JOIN surgeries AS s ON s.id = o.surgery_id
    WHERE o.surgery_id IN (old.id, new.id);
END;

INSERT INTO operation_names (operation_rowid, status, patient_name, surgery_name, marker)
SELECT o.rowid, o.status, p.full_name, s.name, CASE WHEN (p.full_name || s.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(p.full_name || s.name, char(0)) > 0 THEN 'verify' ELSE '' END
FROM operations AS o JOIN patients AS p ON p.id = o.patient_id JOIN surgeries AS s ON s.id = o.surgery_id;
