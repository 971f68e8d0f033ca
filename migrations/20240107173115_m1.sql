ALTER TABLE visits DROP COLUMN prescription_duration;
ALTER TABLE settings DROP COLUMN show_complaints;
ALTER TABLE settings DROP COLUMN show_examination;
ALTER TABLE settings ADD COLUMN show_vital_signs BOOLEAN DEFAULT true;
ALTER TABLE settings ADD COLUMN show_body_measurements BOOLEAN DEFAULT false;
ALTER TABLE settings ADD COLUMN show_complaints BOOLEAN DEFAULT true;
ALTER TABLE settings ADD COLUMN show_examination BOOLEAN DEFAULT true;
ALTER TABLE patients ADD COLUMN is_breastfeeding TEXT NOT NULL DEFAULT 'NotSpecified' CHECK (is_breastfeeding IN ('Yes', 'No', 'NotSpecified'));

CREATE TABLE drugs (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_deleted BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE patients__drugs (
    id TEXT NOT NULL PRIMARY KEY,
    patient_id TEXT NOT NULL REFERENCES patients (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    drug_id TEXT NOT NULL REFERENCES drugs (id) ON UPDATE NO ACTION ON DELETE RESTRICT
);
