-- Usage counts: the rows that link to one catalog entry.
CREATE INDEX patients__allergies_allergy_id ON patients__allergies (allergy_id);
CREATE INDEX patients__chronic_illnesses_chronic_illness_id ON patients__chronic_illnesses (chronic_illness_id);
CREATE INDEX patients__drugs_drug_id ON patients__drugs (drug_id);
CREATE INDEX visits__complaints_complaint_id ON visits__complaints (complaint_id);
CREATE INDEX visits__diagnoses_diagnosis_id ON visits__diagnoses (diagnosis_id);
CREATE INDEX visits__positive_signs_sign_id ON visits__positive_signs (sign_id);
CREATE INDEX papers__tests_test_id ON papers__tests (test_id);
CREATE INDEX operations_hospital_id ON operations (hospital_id);
CREATE INDEX operations_surgery_id ON operations (surgery_id);

-- Catalog pages walk the live entries in id order, and the full lists in name order.
CREATE INDEX allergies_live_by_id ON allergies (is_deleted, id, name);
CREATE INDEX chronic_illnesses_live_by_id ON chronic_illnesses (is_deleted, id, name);
CREATE INDEX complaints_live_by_id ON complaints (is_deleted, id, name);
CREATE INDEX diagnoses_live_by_id ON diagnoses (is_deleted, id, name);
CREATE INDEX drugs_live_by_id ON drugs (is_deleted, id, name);
CREATE INDEX hospitals_live_by_id ON hospitals (is_deleted, id, name);
CREATE INDEX signs_live_by_id ON signs (is_deleted, id, name);
CREATE INDEX surgeries_live_by_id ON surgeries (is_deleted, id, name);
CREATE INDEX tests_live_by_id ON tests (is_deleted, id, name);
CREATE INDEX allergies_live_by_name ON allergies (is_deleted, name, id);
CREATE INDEX chronic_illnesses_live_by_name ON chronic_illnesses (is_deleted, name, id);
CREATE INDEX complaints_live_by_name ON complaints (is_deleted, name, id);
CREATE INDEX diagnoses_live_by_name ON diagnoses (is_deleted, name, id);
CREATE INDEX drugs_live_by_name ON drugs (is_deleted, name, id);
CREATE INDEX hospitals_live_by_name ON hospitals (is_deleted, name, id);
CREATE INDEX signs_live_by_name ON signs (is_deleted, name, id);
CREATE INDEX surgeries_live_by_name ON surgeries (is_deleted, name, id);
CREATE INDEX tests_live_by_name ON tests (is_deleted, name, id);
