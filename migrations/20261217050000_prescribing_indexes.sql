-- Medication pages walk the live medications in name order; their mentions count the visit
-- lines of one medication.
CREATE INDEX IF NOT EXISTS medications_live_by_name ON medications (is_deleted, name, id);
CREATE INDEX IF NOT EXISTS visits__medications_by_medication ON visits__medications (medication_id);

-- Frequencies count the premade prescription lines that carry their name; a premade
-- prescription's lines are replaced and read by prescription.
CREATE INDEX IF NOT EXISTS premade_prescriptions__medications_by_frequency ON premade_prescriptions__medications (frequency);
CREATE INDEX IF NOT EXISTS premade_prescriptions__medications_by_prescription ON premade_prescriptions__medications (premade_prescription_id);
