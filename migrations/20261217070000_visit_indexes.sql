-- A visit's lists are read and replaced by its id; the name lists carry the entry, so that a
-- visit's names are read without its link rows.
CREATE INDEX visits__tests_visit_id ON visits__tests (visit_id, test_id);
CREATE INDEX visits__complaints_visit_id ON visits__complaints (visit_id);
CREATE INDEX visits__positive_signs_visit_id ON visits__positive_signs (visit_id, sign_id);
CREATE INDEX visits__negative_signs_visit_id ON visits__negative_signs (visit_id, sign_id);
CREATE INDEX visits__diagnoses_visit_id ON visits__diagnoses (visit_id, diagnosis_id);
CREATE INDEX visits__medications_visit_id ON visits__medications (visit_id);
CREATE INDEX visits__symptoms_visit_id ON visits__symptoms (visit_id, symptom_id);

-- The Checking visit, today's and the paused lists: one status, in time order.
CREATE INDEX visits_status_datetime ON visits (status, datetime);
-- The visits page, the day counts and the finance sums walk a time range; the price is carried so
-- that the sums never read the rows.
CREATE INDEX visits_datetime_price ON visits (datetime, price);
-- The same range with each visit's patient: the name search and the day counts by gender, and the
-- requested tests of a range, read no visit row.
CREATE INDEX visits_datetime_patient ON visits (datetime, patient_id, id);
-- A patient's finished visits, newest first.
CREATE INDEX visits_patient_status_datetime ON visits (patient_id, status, datetime);

-- The papers of a visit's day, and their tests.
CREATE INDEX papers_patient_datetime ON papers (patient_id, datetime);
CREATE INDEX papers__tests_paper_id ON papers__tests (paper_id);

-- The finance sums and counts of operations and new patients over a time range.
CREATE INDEX operations_datetime_profit ON operations (datetime, profit);
CREATE INDEX patients_created_at ON patients (created_at);
