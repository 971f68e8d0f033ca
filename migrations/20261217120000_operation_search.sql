-- The operations search looks for its text in the patient's full name and the surgery's name. A
-- trigram index keyed by the operation's rowid holds both names and the status, so that a search
-- finds and counts the operations of a status without reading every patient and operation; the
-- triggers keep it in step with the operations and with renames of their patients and surgeries.
-- As in the other search indexes, a row whose names hold only ASCII and Arabic characters has an
-- empty `marker` and matches in the index exactly when it matches the LIKE; every other row is
-- marked "verify" and is checked.
CREATE VIRTUAL TABLE operations_search USING fts5(patient_name, surgery_name, status, marker, tokenize = 'trigram');
CREATE TRIGGER operations_search_insert AFTER INSERT ON operations BEGIN
    INSERT INTO operations_search (rowid, patient_name, surgery_name, status, marker)
    SELECT new.rowid, p.full_name, s.name, new.status,
           CASE WHEN (p.full_name || s.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(p.full_name || s.name, char(0)) > 0 THEN 'verify' ELSE '' END
    FROM patients AS p, surgeries AS s WHERE p.id = new.patient_id AND s.id = new.surgery_id;
END;
CREATE TRIGGER operations_search_delete AFTER DELETE ON operations BEGIN
    DELETE FROM operations_search WHERE rowid = old.rowid;
END;
CREATE TRIGGER operations_search_update AFTER UPDATE OF patient_id, surgery_id, status ON operations BEGIN
    DELETE FROM operations_search WHERE rowid = old.rowid;
    INSERT INTO operations_search (rowid, patient_name, surgery_name, status, marker)
    SELECT new.rowid, p.full_name, s.name, new.status,
           CASE WHEN (p.full_name || s.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(p.full_name || s.name, char(0)) > 0 THEN 'verify' ELSE '' END
    FROM patients AS p, surgeries AS s WHERE p.id = new.patient_id AND s.id = new.surgery_id;
END;
CREATE TRIGGER patients_operations_search_update AFTER UPDATE OF id, full_name ON patients BEGIN
    DELETE FROM operations_search WHERE rowid IN (SELECT rowid FROM operations WHERE patient_id IN (old.id, new.id));
    INSERT INTO operations_search (rowid, patient_name, surgery_name, status, marker)
    SELECT o.rowid, p.full_name, s.name, o.status,
           CASE WHEN (p.full_name || s.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(p.full_name || s.name, char(0)) > 0 THEN 'verify' ELSE '' END
    FROM operations AS o JOIN patients AS p ON p.id = o.patient_id JOIN surgeries AS s ON s.id = o.surgery_id
    WHERE o.patient_id IN (old.id, new.id);
END;
CREATE TRIGGER surgeries_operations_search_update AFTER UPDATE OF id, name ON surgeries BEGIN
    DELETE FROM operations_search WHERE rowid IN (SELECT rowid FROM operations WHERE surgery_id IN (old.id, new.id));
    INSERT INTO operations_search (rowid, patient_name, surgery_name, status, marker)
    SELECT o.rowid, p.full_name, s.name, o.status,
           CASE WHEN (p.full_name || s.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(p.full_name || s.name, char(0)) > 0 THEN 'verify' ELSE '' END
    FROM operations AS o JOIN patients AS p ON p.id = o.patient_id JOIN surgeries AS s ON s.id = o.surgery_id
    WHERE o.surgery_id IN (old.id, new.id);
END;
INSERT INTO operations_search (rowid, patient_name, surgery_name, status, marker)
SELECT o.rowid, p.full_name, s.name, o.status,
       CASE WHEN (p.full_name || s.name) GLOB '*[^' || char(1) || '-' || char(127) || char(1536) || '-' || char(1791) || char(1872) || '-' || char(1919) || char(2208) || '-' || char(2303) || char(64336) || '-' || char(65023) || char(65136) || '-' || char(65279) || ']*' OR instr(p.full_name || s.name, char(0)) > 0 THEN 'verify' ELSE '' END
FROM operations AS o JOIN patients AS p ON p.id = o.patient_id JOIN surgeries AS s ON s.id = o.surgery_id;
