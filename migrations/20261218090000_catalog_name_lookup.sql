-- Find-or-create looks a catalog entry up by its exact name, once for every name a patient, a
-- visit or a paper form carries. Equal names stay in rowid order in these indexes, the order in
-- which a scan of the table meets them, so the entry found is the one a scan would find.
CREATE INDEX allergies_by_name ON allergies (name);
CREATE INDEX chronic_illnesses_by_name ON chronic_illnesses (name);
CREATE INDEX complaints_by_name ON complaints (name);
CREATE INDEX diagnoses_by_name ON diagnoses (name);
CREATE INDEX drugs_by_name ON drugs (name);
CREATE INDEX hospitals_by_name ON hospitals (name);
CREATE INDEX signs_by_name ON signs (name);
CREATE INDEX surgeries_by_name ON surgeries (name);
CREATE INDEX tests_by_name ON tests (name);
CREATE INDEX medications_by_name ON medications (name);
