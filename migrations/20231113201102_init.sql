CREATE TABLE config (
    "key" TEXT NOT NULL PRIMARY KEY,
    "value" TEXT NOT NULL
);

CREATE TABLE allergies (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_deleted BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE chronic_illnesses (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_deleted BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE surgeries (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_deleted BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE hospitals (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_deleted BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE tests (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_deleted BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE complaints (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_deleted BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE signs (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_deleted BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE diagnoses (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_deleted BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE medications (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_deleted BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE frequencies (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    shortcut TEXT NOT NULL
);

CREATE TABLE instructions (
    id TEXT NOT NULL PRIMARY KEY,
    title TEXT NOT NULL,
    content TEXT NOT NULL
);

CREATE TABLE premade_prescriptions (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    "order" INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE premade_prescriptions__medications (
    id TEXT NOT NULL PRIMARY KEY,
    premade_prescription_id TEXT NOT NULL REFERENCES premade_prescriptions (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    medication_id TEXT NOT NULL REFERENCES medications (id) ON UPDATE NO ACTION ON DELETE RESTRICT,
    frequency TEXT NOT NULL,
    note TEXT NOT NULL
);

CREATE TABLE papers (
    id TEXT NOT NULL PRIMARY KEY,
    patient_id TEXT NOT NULL REFERENCES patients (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    datetime DATETIME NOT NULL,
    file_path TEXT NOT NULL,
    note TEXT NOT NULL,
    connection_id TEXT NOT NULL
);

CREATE TABLE papers__tests (
    id TEXT NOT NULL PRIMARY KEY,
    paper_id TEXT NOT NULL REFERENCES papers (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    test_id TEXT NOT NULL REFERENCES tests (id) ON UPDATE NO ACTION ON DELETE RESTRICT
);

CREATE TABLE systems (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    is_active BOOLEAN NOT NULL DEFAULT true
);

CREATE TABLE symptoms (
    id TEXT NOT NULL PRIMARY KEY,
    system_id TEXT NOT NULL REFERENCES systems (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    label TEXT NOT NULL,
    is_active BOOLEAN NOT NULL DEFAULT true
);

CREATE TABLE patients (
    id TEXT NOT NULL PRIMARY KEY,
    full_name TEXT NOT NULL,
    birth_date DATETIME NOT NULL,
    phone_number TEXT NOT NULL,
    gender TEXT NOT NULL DEFAULT 'NotSpecified' CHECK (gender IN ('Male', 'Female', 'NotSpecified')),
    marital_status TEXT NOT NULL DEFAULT 'NotSpecified' CHECK (marital_status IN ('Single', 'Married', 'Divorced', 'Widowed', 'NotSpecified')),
    job TEXT NOT NULL,
    address TEXT NOT NULL,
    weight REAL NOT NULL,
    height REAL NOT NULL,
    number_children INTEGER NOT NULL,
    number_pregnancies INTEGER NOT NULL,
    number_miscarriages INTEGER NOT NULL,
    is_smoker TEXT NOT NULL DEFAULT 'NotSpecified' CHECK (is_smoker IN ('Yes', 'No', 'NotSpecified')),
    is_alcoholic TEXT NOT NULL DEFAULT 'NotSpecified' CHECK (is_alcoholic IN ('Yes', 'No', 'NotSpecified')),
    is_pregnant TEXT NOT NULL DEFAULT 'NotSpecified' CHECK (is_pregnant IN ('Yes', 'No', 'NotSpecified')),
    had_ivf TEXT NOT NULL DEFAULT 'NotSpecified' CHECK (had_ivf IN ('Yes', 'No', 'NotSpecified')),
    had_iui TEXT NOT NULL DEFAULT 'NotSpecified' CHECK (had_iui IN ('Yes', 'No', 'NotSpecified')),
    baby_feeding_method TEXT NOT NULL DEFAULT 'NotSpecified' CHECK (baby_feeding_method IN ('Breast', 'Bottle', 'Mixed', 'NotSpecified')),
    baby_birth_method TEXT NOT NULL DEFAULT 'NotSpecified' CHECK (baby_birth_method IN ('Natural', 'Surgery', 'NotSpecified')),
    blood_type TEXT NOT NULL,
    created_at DATETIME NOT NULL
);

CREATE TABLE patients__allergies (
    id TEXT NOT NULL PRIMARY KEY,
    patient_id TEXT NOT NULL REFERENCES patients (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    allergy_id TEXT NOT NULL REFERENCES allergies (id) ON UPDATE NO ACTION ON DELETE RESTRICT
);

CREATE TABLE patients__surgeries (
    id TEXT NOT NULL PRIMARY KEY,
    patient_id TEXT NOT NULL REFERENCES patients (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    surgery_id TEXT NOT NULL REFERENCES surgeries (id) ON UPDATE NO ACTION ON DELETE RESTRICT
);

CREATE TABLE patients__chronic_illnesses (
    id TEXT NOT NULL PRIMARY KEY,
    patient_id TEXT NOT NULL REFERENCES patients (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    chronic_illness_id TEXT NOT NULL REFERENCES chronic_illnesses (id) ON UPDATE NO ACTION ON DELETE RESTRICT
);

CREATE TABLE operations (
    id TEXT NOT NULL PRIMARY KEY,
    patient_id TEXT NOT NULL REFERENCES patients (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    surgery_id TEXT NOT NULL REFERENCES surgeries (id) ON UPDATE NO ACTION ON DELETE RESTRICT,
    hospital_id TEXT NOT NULL REFERENCES hospitals (id) ON UPDATE NO ACTION ON DELETE RESTRICT,
    assistant TEXT NOT NULL,
    anesthetist TEXT NOT NULL,
    anesthesia TEXT NOT NULL,
    summary TEXT NOT NULL,
    price INTEGER NOT NULL,
    profit INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'Scheduled' CHECK (status IN ('Scheduled', 'Finished', 'Canceled')),
    datetime DATETIME NOT NULL,
    created_at DATETIME NOT NULL
);

CREATE TABLE visits (
    id TEXT NOT NULL PRIMARY KEY,
    patient_id TEXT NOT NULL REFERENCES patients (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    price INTEGER NOT NULL,
    datetime DATETIME NOT NULL,
    status TEXT NOT NULL DEFAULT 'Checking' CHECK (status IN ('Checking', 'Paused', 'Finished')),
    spo2 REAL NOT NULL DEFAULT 0,
    heart_rate REAL NOT NULL DEFAULT 0,
    temperature REAL NOT NULL DEFAULT 0,
    blood_sugar REAL NOT NULL DEFAULT 0,
    blood_pressure_systolic REAL NOT NULL DEFAULT 0,
    blood_pressure_diastolic REAL NOT NULL DEFAULT 0,
    report TEXT NOT NULL DEFAULT '',
    tests_note TEXT NOT NULL DEFAULT '',
    present_ill_history TEXT NOT NULL DEFAULT '',
    examination_note TEXT NOT NULL DEFAULT '',
    return_date DATETIME NOT NULL DEFAULT '',
    diagnoses_note TEXT NOT NULL DEFAULT '',
    prescription_note TEXT NOT NULL DEFAULT '',
    prescription_duration TEXT NOT NULL DEFAULT '',
    weight REAL NOT NULL DEFAULT 0,
    height REAL NOT NULL DEFAULT 0
);

CREATE TABLE visits__tests (
    id TEXT NOT NULL PRIMARY KEY,
    visit_id TEXT NOT NULL REFERENCES visits (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    test_id TEXT NOT NULL REFERENCES tests (id) ON UPDATE NO ACTION ON DELETE RESTRICT
);

CREATE TABLE visits__complaints (
    id TEXT NOT NULL PRIMARY KEY,
    visit_id TEXT NOT NULL REFERENCES visits (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    complaint_id TEXT NOT NULL REFERENCES complaints (id) ON UPDATE NO ACTION ON DELETE RESTRICT,
    duration_value INTEGER NOT NULL,
    duration_type TEXT NOT NULL CHECK (duration_type IN ('Months', 'Weeks', 'Days', 'Hours', 'Minutes'))
);

CREATE TABLE visits__positive_signs (
    id TEXT NOT NULL PRIMARY KEY,
    visit_id TEXT NOT NULL REFERENCES visits (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    sign_id TEXT NOT NULL REFERENCES signs (id) ON UPDATE NO ACTION ON DELETE RESTRICT
);

CREATE TABLE visits__negative_signs (
    id TEXT NOT NULL PRIMARY KEY,
    visit_id TEXT NOT NULL REFERENCES visits (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    sign_id TEXT NOT NULL REFERENCES signs (id) ON UPDATE NO ACTION ON DELETE RESTRICT
);

CREATE TABLE visits__diagnoses (
    id TEXT NOT NULL PRIMARY KEY,
    visit_id TEXT NOT NULL REFERENCES visits (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    diagnosis_id TEXT NOT NULL REFERENCES diagnoses (id) ON UPDATE NO ACTION ON DELETE RESTRICT
);

CREATE TABLE visits__medications (
    id TEXT NOT NULL PRIMARY KEY,
    visit_id TEXT NOT NULL REFERENCES visits (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    medication_id TEXT NOT NULL REFERENCES medications (id) ON UPDATE NO ACTION ON DELETE RESTRICT,
    frequency TEXT NOT NULL,
    note TEXT NOT NULL
);

CREATE TABLE visits__symptoms (
    id TEXT NOT NULL PRIMARY KEY,
    visit_id TEXT NOT NULL REFERENCES visits (id) ON UPDATE NO ACTION ON DELETE CASCADE,
    symptom_id TEXT NOT NULL REFERENCES symptoms (id) ON UPDATE NO ACTION ON DELETE RESTRICT
);

CREATE TABLE settings (
    id INTEGER NOT NULL PRIMARY KEY,
    locale TEXT NOT NULL DEFAULT 'en',
    default_visit_price INTEGER NOT NULL DEFAULT 0,
    patient_fields TEXT NOT NULL DEFAULT '["fullName","gender","birthDate","phoneNumber","address","maritalStatus","job","chronicIllnesses","allergies","surgeries"]',
    weekend_days TEXT NOT NULL DEFAULT '["5"]',
    show_complaints BOOLEAN NOT NULL DEFAULT false,
    show_examination BOOLEAN NOT NULL DEFAULT false
);

CREATE TABLE rx_settings (
    id INTEGER NOT NULL PRIMARY KEY,
    prefix TEXT NOT NULL DEFAULT 'الدكتور',
    doctor_name TEXT NOT NULL DEFAULT '',
    speciality TEXT NOT NULL DEFAULT '',
    phone_number TEXT NOT NULL DEFAULT '',
    address TEXT NOT NULL DEFAULT '',
    legal_registration TEXT NOT NULL DEFAULT '',
    certificates TEXT NOT NULL DEFAULT '[]',
    name_font_family TEXT NOT NULL DEFAULT 'Tajawal',
    name_font_size INTEGER NOT NULL DEFAULT 42,
    theme TEXT NOT NULL DEFAULT 'Dark',
    speciality_font_family TEXT NOT NULL DEFAULT 'Tajawal',
    speciality_font_size INTEGER NOT NULL DEFAULT 18,
    margin INTEGER NOT NULL DEFAULT 0,
    footer_note TEXT NOT NULL DEFAULT '',
    print_paper_template_path TEXT NOT NULL DEFAULT '',
    print_paper_mode TEXT NOT NULL DEFAULT 'Base',
    show_address BOOLEAN NOT NULL DEFAULT true,
    show_phone_number BOOLEAN NOT NULL DEFAULT true,
    show_legal_registration BOOLEAN NOT NULL DEFAULT false,
    show_diagnoses BOOLEAN NOT NULL DEFAULT false,
    show_footer_note BOOLEAN NOT NULL DEFAULT false,
    show_vital_signs BOOLEAN NOT NULL DEFAULT false,
    show_body_measurement BOOLEAN NOT NULL DEFAULT false
);

INSERT INTO settings (id) VALUES (0);
INSERT INTO rx_settings (id) VALUES (0);
