-- Each visit's patient by id with the name and gender: a name search walking a short time range
-- and the day counts by gender read no patient row.
CREATE INDEX patients_id_name_gender ON patients (id, full_name, gender);
-- A patient's visits in time order, for the name search that starts from the matching patients
-- over a long range, and a patient's finished visits (replaces the index led by the status).
DROP INDEX visits_patient_status_datetime;
CREATE INDEX visits_patient_datetime_status ON visits (patient_id, datetime, status);
