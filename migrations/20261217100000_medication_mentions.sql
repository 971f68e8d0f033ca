-- Each medication keeps the number of visit prescription lines that name it, so that its lists
-- sort and count by mentions from an index instead of counting every line on every call. The
-- triggers keep it in step with every insert, delete (a visit's deletion cascades to its lines)
-- and change of medication of a line.
ALTER TABLE medications ADD COLUMN mentions INTEGER NOT NULL DEFAULT 0;
UPDATE medications SET mentions = (
    SELECT COUNT(*) FROM visits__medications AS vm WHERE vm.medication_id = medications.id
);

CREATE TRIGGER visits__medications_mentions_insert AFTER INSERT ON visits__medications BEGIN
    UPDATE medications SET mentions = mentions + 1 WHERE id = new.medication_id;
END;
CREATE TRIGGER visits__medications_mentions_delete AFTER DELETE ON visits__medications BEGIN
    UPDATE medications SET mentions = mentions - 1 WHERE id = old.medication_id;
END;
CREATE TRIGGER visits__medications_mentions_update AFTER UPDATE OF medication_id ON visits__medications
WHEN old.medication_id IS NOT new.medication_id BEGIN
    UPDATE medications SET mentions = mentions - 1 WHERE id = old.medication_id;
    UPDATE medications SET mentions = mentions + 1 WHERE id = new.medication_id;
END;

-- The lists walk the live medications in the order asked, equal keys by id, reading every column
-- they answer from the index: by name (this replaces the name index without mentions), and by
-- mentions in either direction.
DROP INDEX medications_live_by_name;
CREATE INDEX medications_live_by_name_with_mentions ON medications (is_deleted, name, id, mentions);
CREATE INDEX medications_live_by_mentions ON medications (is_deleted, mentions, id, name);
CREATE INDEX medications_live_by_mentions_descending ON medications (is_deleted, mentions DESC, id, name);
