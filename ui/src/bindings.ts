// Written by tools/bindgen from the command, record and event declarations of the back end.
// Do not edit: change the declarations and run the generator (cmake --build <dir> --target bindings).

import {
  emit as __emit,
  invoke as __invoke,
  listen as __listen,
  once as __once,
  type EventCallback as __EventCallback,
  type UnlistenFn as __UnlistenFn,
  type WindowHandle as __WindowHandle,
} from "./ipc";

export const commands = {
  async allergiesList(search: string, page: number): Promise<PaginatedResponse<Allergy>> {
    return await __invoke<PaginatedResponse<Allergy>>("allergies_list", { search, page });
  },
  async allergiesCreate(data: AllergyCreateOrUpdate): Promise<void> {
    await __invoke<null>("allergies_create", { data });
  },
  async allergiesUpdate(data: AllergyCreateOrUpdate): Promise<void> {
    await __invoke<null>("allergies_update", { data });
  },
  async allergiesDelete(id: string): Promise<void> {
    await __invoke<null>("allergies_delete", { id });
  },
  async allergiesListAll(): Promise<AllergyMini[]> {
    return await __invoke<AllergyMini[]>("allergies_list_all");
  },
  async appData(): Promise<AppData> {
    return await __invoke<AppData>("app_data");
  },
  async ring(): Promise<void> {
    await __invoke<null>("ring");
  },
  async exportBackup(): Promise<void> {
    await __invoke<null>("export_backup");
  },
  async restoreBackup(filePath: string): Promise<void> {
    await __invoke<null>("restore_backup", { filePath });
  },
  async discoverSecretary(): Promise<void> {
    await __invoke<null>("discover_secretary");
  },
  async sendMessage(message: string): Promise<void> {
    await __invoke<null>("send_message", { message });
  },
  async clearChat(): Promise<Result<null, Error>> {
    try {
      return { status: "ok", data: await __invoke<null>("clear_chat") };
    } catch (e) {
      if (e instanceof globalThis.Error) throw e;
      return { status: "error", error: e as Error };
    }
  },
  async sendEmptySessionState(): Promise<void> {
    await __invoke<null>("send_empty_session_state");
  },
  async uploadData(filePath: string, dataType: string): Promise<void> {
    await __invoke<null>("upload_data", { filePath, dataType });
  },
  async chronicIllnessesList(search: string, page: number): Promise<PaginatedResponse<ChronicIllness>> {
    return await __invoke<PaginatedResponse<ChronicIllness>>("chronic_illnesses_list", { search, page });
  },
  async chronicIllnessesCreate(data: ChronicIllnessCreateOrUpdate): Promise<void> {
    await __invoke<null>("chronic_illnesses_create", { data });
  },
  async chronicIllnessesUpdate(data: ChronicIllnessCreateOrUpdate): Promise<void> {
    await __invoke<null>("chronic_illnesses_update", { data });
  },
  async chronicIllnessesDelete(id: string): Promise<void> {
    await __invoke<null>("chronic_illnesses_delete", { id });
  },
  async chronicIllnessesListAll(): Promise<ChronicIllnessMini[]> {
    return await __invoke<ChronicIllnessMini[]>("chronic_illnesses_list_all");
  },
  async complaintsList(search: string, page: number): Promise<PaginatedResponse<Complaint>> {
    return await __invoke<PaginatedResponse<Complaint>>("complaints_list", { search, page });
  },
  async complaintsListAll(): Promise<ComplaintMini[]> {
    return await __invoke<ComplaintMini[]>("complaints_list_all");
  },
  async complaintsCreate(data: ComplaintCreateOrUpdate): Promise<void> {
    await __invoke<null>("complaints_create", { data });
  },
  async complaintsUpdate(data: ComplaintCreateOrUpdate): Promise<void> {
    await __invoke<null>("complaints_update", { data });
  },
  async complaintsDelete(id: string): Promise<void> {
    await __invoke<null>("complaints_delete", { id });
  },
  async diagnosesList(search: string, page: number): Promise<PaginatedResponse<Diagnosis>> {
    return await __invoke<PaginatedResponse<Diagnosis>>("diagnoses_list", { search, page });
  },
  async diagnosesListAll(): Promise<DiagnosisMini[]> {
    return await __invoke<DiagnosisMini[]>("diagnoses_list_all");
  },
  async diagnosesCreate(data: DiagnosisCreateOrUpdate): Promise<void> {
    await __invoke<null>("diagnoses_create", { data });
  },
  async diagnosesUpdate(data: DiagnosisCreateOrUpdate): Promise<void> {
    await __invoke<null>("diagnoses_update", { data });
  },
  async diagnosesDelete(id: string): Promise<void> {
    await __invoke<null>("diagnoses_delete", { id });
  },
  async drugsList(search: string, page: number): Promise<PaginatedResponse<Drug>> {
    return await __invoke<PaginatedResponse<Drug>>("drugs_list", { search, page });
  },
  async drugsCreate(data: DrugCreateOrUpdate): Promise<void> {
    await __invoke<null>("drugs_create", { data });
  },
  async drugsUpdate(data: DrugCreateOrUpdate): Promise<void> {
    await __invoke<null>("drugs_update", { data });
  },
  async drugsDelete(id: string): Promise<void> {
    await __invoke<null>("drugs_delete", { id });
  },
  async drugsListAll(): Promise<DrugMini[]> {
    return await __invoke<DrugMini[]>("drugs_list_all");
  },
  async frequenciesList(): Promise<Frequency[]> {
    return await __invoke<Frequency[]>("frequencies_list");
  },
  async frequenciesCreate(data: FrequencyCreateOrUpdate): Promise<void> {
    await __invoke<null>("frequencies_create", { data });
  },
  async frequenciesSeed(data: FrequencyCreateOrUpdate[]): Promise<void> {
    await __invoke<null>("frequencies_seed", { data });
  },
  async frequenciesUpdate(data: FrequencyCreateOrUpdate): Promise<void> {
    await __invoke<null>("frequencies_update", { data });
  },
  async frequenciesDelete(id: string): Promise<void> {
    await __invoke<null>("frequencies_delete", { id });
  },
  async hospitalsList(search: string, page: number): Promise<PaginatedResponse<Hospital>> {
    return await __invoke<PaginatedResponse<Hospital>>("hospitals_list", { search, page });
  },
  async hospitalsListAll(): Promise<HospitalMini[]> {
    return await __invoke<HospitalMini[]>("hospitals_list_all");
  },
  async hospitalsCreate(data: HospitalCreateOrUpdate): Promise<void> {
    await __invoke<null>("hospitals_create", { data });
  },
  async hospitalsUpdate(data: HospitalCreateOrUpdate): Promise<void> {
    await __invoke<null>("hospitals_update", { data });
  },
  async hospitalsDelete(id: string): Promise<void> {
    await __invoke<null>("hospitals_delete", { id });
  },
  async instructionsList(): Promise<Instruction[]> {
    return await __invoke<Instruction[]>("instructions_list");
  },
  async instructionsRetrieve(id: string): Promise<Instruction> {
    return await __invoke<Instruction>("instructions_retrieve", { id });
  },
  async instructionsCreate(data: InstructionCreateOrUpdate): Promise<void> {
    await __invoke<null>("instructions_create", { data });
  },
  async instructionsUpdate(data: InstructionCreateOrUpdate): Promise<void> {
    await __invoke<null>("instructions_update", { data });
  },
  async instructionsDelete(id: string): Promise<void> {
    await __invoke<null>("instructions_delete", { id });
  },
  async medicationsList(page: number, search: string, sortBy: string): Promise<PaginatedResponse<Medication>> {
    return await __invoke<PaginatedResponse<Medication>>("medications_list", { page, search, sortBy });
  },
  async medicationsListAll(sortBy: string): Promise<Medication[]> {
    return await __invoke<Medication[]>("medications_list_all", { sortBy });
  },
  async medicationsCreate(data: MedicationCreateOrUpdate): Promise<void> {
    await __invoke<null>("medications_create", { data });
  },
  async medicationsUpdate(data: MedicationCreateOrUpdate): Promise<void> {
    await __invoke<null>("medications_update", { data });
  },
  async medicationsDelete(id: string): Promise<void> {
    await __invoke<null>("medications_delete", { id });
  },
  async medicationsStatistics(): Promise<MedicationsStatistics> {
    return await __invoke<MedicationsStatistics>("medications_statistics");
  },
  async operationsList(page: number, status: string, sortBy: string, search: string, duration: FromTo): Promise<PaginatedResponse<OperationMini>> {
    return await __invoke<PaginatedResponse<OperationMini>>("operations_list", { page, status, sortBy, search, duration });
  },
  async operationsFindOne(id: string): Promise<OperationFull | null> {
    return await __invoke<OperationFull | null>("operations_find_one", { id });
  },
  async operationsCreate(data: OperationCreateOrUpdate): Promise<void> {
    await __invoke<null>("operations_create", { data });
  },
  async operationsUpdate(data: OperationCreateOrUpdate): Promise<void> {
    await __invoke<null>("operations_update", { data });
  },
  async operationsDelete(id: string): Promise<void> {
    await __invoke<null>("operations_delete", { id });
  },
  async operationsPostpone(id: string, datetime: string): Promise<void> {
    await __invoke<null>("operations_postpone", { id, datetime });
  },
  async operationsSetStatus(id: string, status: string): Promise<void> {
    await __invoke<null>("operations_set_status", { id, status });
  },
  async operationsStatistics(): Promise<OperationsStatistics> {
    return await __invoke<OperationsStatistics>("operations_statistics");
  },
  async papersList(patientId: string): Promise<Paper<string[]>[]> {
    return await __invoke<Paper<string[]>[]>("papers_list", { patientId });
  },
  async papersCreate(data: PaperCreateOrUpdate): Promise<void> {
    await __invoke<null>("papers_create", { data });
  },
  async papersDelete(id: string): Promise<void> {
    await __invoke<null>("papers_delete", { id });
  },
  async papersUpload(data: PaperCreateOrUpdate): Promise<void> {
    await __invoke<null>("papers_upload", { data });
  },
  async patientsList(page: number, search: string, sortBy: string): Promise<PaginatedResponse<PatientMini>> {
    return await __invoke<PaginatedResponse<PatientMini>>("patients_list", { page, search, sortBy });
  },
  async patientsRetrieve(id: string): Promise<Patient> {
    return await __invoke<Patient>("patients_retrieve", { id });
  },
  async patientsCreate(data: PatientCreateOrUpdate, openSession: boolean): Promise<void> {
    await __invoke<null>("patients_create", { data, openSession });
  },
  async patientsUpdate(data: PatientCreateOrUpdate): Promise<void> {
    await __invoke<null>("patients_update", { data });
  },
  async patientsDelete(id: string): Promise<void> {
    await __invoke<null>("patients_delete", { id });
  },
  async patientsStatistics(): Promise<PatientsStatistics> {
    return await __invoke<PatientsStatistics>("patients_statistics");
  },
  async premadePrescriptionsList(): Promise<PremadePrescription[]> {
    return await __invoke<PremadePrescription[]>("premade_prescriptions_list");
  },
  async premadePrescriptionsCreate(data: PremadePrescriptionCreateOrUpdate): Promise<void> {
    await __invoke<null>("premade_prescriptions_create", { data });
  },
  async premadePrescriptionsUpdate(data: PremadePrescriptionCreateOrUpdate): Promise<void> {
    await __invoke<null>("premade_prescriptions_update", { data });
  },
  async premadePrescriptionsDelete(id: string): Promise<void> {
    await __invoke<null>("premade_prescriptions_delete", { id });
  },
  async getSettings(): Promise<Settings<string[]>> {
    return await __invoke<Settings<string[]>>("get_settings");
  },
  async setSettings(data: Settings<string[]>): Promise<void> {
    await __invoke<null>("set_settings", { data });
  },
  async setSettingsPatientFields(data: string[]): Promise<void> {
    await __invoke<null>("set_settings_patient_fields", { data });
  },
  async getRxSettings(): Promise<RxSettings<string[]>> {
    return await __invoke<RxSettings<string[]>>("get_rx_settings");
  },
  async setRxSettings(data: RxSettings<string[]>): Promise<void> {
    await __invoke<null>("set_rx_settings", { data });
  },
  async uploadTemplate(path: string): Promise<void> {
    await __invoke<null>("upload_template", { path });
  },
  async setLocale(locale: Locale): Promise<void> {
    await __invoke<null>("set_locale", { locale });
  },
  async signsList(search: string, page: number): Promise<PaginatedResponse<Sign>> {
    return await __invoke<PaginatedResponse<Sign>>("signs_list", { search, page });
  },
  async signsListAll(): Promise<SignMini[]> {
    return await __invoke<SignMini[]>("signs_list_all");
  },
  async signsCreate(data: SignCreateOrUpdate): Promise<void> {
    await __invoke<null>("signs_create", { data });
  },
  async signsUpdate(data: SignCreateOrUpdate): Promise<void> {
    await __invoke<null>("signs_update", { data });
  },
  async signsDelete(id: string): Promise<void> {
    await __invoke<null>("signs_delete", { id });
  },
  async surgeriesList(models: string, page: number): Promise<PaginatedResponse<Surgery>> {
    return await __invoke<PaginatedResponse<Surgery>>("surgeries_list", { models, page });
  },
  async surgeriesListAll(): Promise<SurgeryMini[]> {
    return await __invoke<SurgeryMini[]>("surgeries_list_all");
  },
  async surgeriesCreate(data: SurgeryCreateOrUpdate): Promise<void> {
    await __invoke<null>("surgeries_create", { data });
  },
  async surgeriesUpdate(data: SurgeryCreateOrUpdate): Promise<void> {
    await __invoke<null>("surgeries_update", { data });
  },
  async surgeriesDelete(id: string): Promise<void> {
    await __invoke<null>("surgeries_delete", { id });
  },
  async symptomsSetSymptomIsActive(id: string, isActive: boolean): Promise<void> {
    await __invoke<null>("symptoms_set_symptom_is_active", { id, isActive });
  },
  async systemsList(): Promise<System[]> {
    return await __invoke<System[]>("systems_list");
  },
  async systemsSetSystemIsActive(id: string, isActive: boolean): Promise<void> {
    await __invoke<null>("systems_set_system_is_active", { id, isActive });
  },
  async systemsSeedSystems(data: SystemCreateOrUpdate[]): Promise<void> {
    await __invoke<null>("systems_seed_systems", { data });
  },
  async testsList(search: string, page: number): Promise<PaginatedResponse<Test>> {
    return await __invoke<PaginatedResponse<Test>>("tests_list", { search, page });
  },
  async testsCreate(data: TestCreateOrUpdate): Promise<void> {
    await __invoke<null>("tests_create", { data });
  },
  async testsUpdate(data: TestCreateOrUpdate): Promise<void> {
    await __invoke<null>("tests_update", { data });
  },
  async testsDelete(id: string): Promise<void> {
    await __invoke<null>("tests_delete", { id });
  },
  async testsListAll(): Promise<TestMini[]> {
    return await __invoke<TestMini[]>("tests_list_all");
  },
  async visitsGetSession(id: string): Promise<Session | null> {
    return await __invoke<Session | null>("visits_get_session", { id });
  },
  async visitsActiveSession(): Promise<ActiveSession | null> {
    return await __invoke<ActiveSession | null>("visits_active_session");
  },
  async visitsList(page: number, sortBy: string, duration: FromTo, search: string): Promise<PaginatedResponse<Visit>> {
    return await __invoke<PaginatedResponse<Visit>>("visits_list", { page, sortBy, duration, search });
  },
  async visitsTodayVisits(datetime: FromTo): Promise<TodayVisits> {
    return await __invoke<TodayVisits>("visits_today_visits", { datetime });
  },
  async visitsPatientVisits(patientId: string): Promise<Visit[]> {
    return await __invoke<Visit[]>("visits_patient_visits", { patientId });
  },
  async visitsCreate(data: VisitCreateOrUpdate): Promise<void> {
    await __invoke<null>("visits_create", { data });
  },
  async visitsOpen(id: string): Promise<void> {
    await __invoke<null>("visits_open", { id });
  },
  async visitsStatistics(): Promise<VisitsStatistics> {
    return await __invoke<VisitsStatistics>("visits_statistics");
  },
  async visitsFinanceQuery(queries: FinanceQuery[]): Promise<FinanceResponse[]> {
    return await __invoke<FinanceResponse[]>("visits_finance_query", { queries });
  },
  async visitsOpenFromSecretary(appointmentId: string): Promise<void> {
    await __invoke<null>("visits_open_from_secretary", { appointmentId });
  },
  async visitsSetPrice(id: string, price: number): Promise<void> {
    await __invoke<null>("visits_set_price", { id, price });
  },
  async visitsSetVitalSign(id: string, field: string, value: string): Promise<void> {
    await __invoke<null>("visits_set_vital_sign", { id, field, value });
  },
  async visitsSetBodyMeasurement(id: string, field: string, value: number): Promise<void> {
    await __invoke<null>("visits_set_body_measurement", { id, field, value });
  },
  async visitsSetReport(id: string, report: string): Promise<void> {
    await __invoke<null>("visits_set_report", { id, report });
  },
  async visitsSetTests(id: string, tests: string[], note: string): Promise<void> {
    await __invoke<null>("visits_set_tests", { id, tests, note });
  },
  async visitsSetComplaints(id: string, visitsComplaints: VisitComplaint[]): Promise<void> {
    await __invoke<null>("visits_set_complaints", { id, visitsComplaints });
  },
  async visitsGetComplaints(id: string): Promise<VisitComplaint[]> {
    return await __invoke<VisitComplaint[]>("visits_get_complaints", { id });
  },
  async visitsSetPresentIllHistory(id: string, presentIllHistory: string): Promise<void> {
    await __invoke<null>("visits_set_present_ill_history", { id, presentIllHistory });
  },
  async visitsSetPositiveSigns(id: string, signsNames: string[]): Promise<void> {
    await __invoke<null>("visits_set_positive_signs", { id, signsNames });
  },
  async visitsSetNegativeSigns(id: string, signsNames: string[]): Promise<void> {
    await __invoke<null>("visits_set_negative_signs", { id, signsNames });
  },
  async visitsSetExaminationNote(id: string, note: string): Promise<void> {
    await __invoke<null>("visits_set_examination_note", { id, note });
  },
  async visitsSetDiagnoses(id: string, diagnosesNames: string[]): Promise<void> {
    await __invoke<null>("visits_set_diagnoses", { id, diagnosesNames });
  },
  async visitsSetReturnDate(id: string, returnDate: string): Promise<void> {
    await __invoke<null>("visits_set_return_date", { id, returnDate });
  },
  async visitsSetDiagnosesNote(id: string, diagnosesNote: string): Promise<void> {
    await __invoke<null>("visits_set_diagnoses_note", { id, diagnosesNote });
  },
  async visitsCloseSession(id: string): Promise<void> {
    await __invoke<null>("visits_close_session", { id });
  },
  async visitsPauseSession(id: string): Promise<void> {
    await __invoke<null>("visits_pause_session", { id });
  },
  async visitsDeleteSession(id: string): Promise<void> {
    await __invoke<null>("visits_delete_session", { id });
  },
  async visitsSetSystemSymptoms(id: string, value: string[]): Promise<void> {
    await __invoke<null>("visits_set_system_symptoms", { id, value });
  },
  async visitsSetMedications(id: string, medications: PrescriptionItem[]): Promise<void> {
    await __invoke<null>("visits_set_medications", { id, medications });
  },
  async visitsSetPrescriptionNote(id: string, prescriptionNote: string): Promise<void> {
    await __invoke<null>("visits_set_prescription_note", { id, prescriptionNote });
  },
  async visitsTestsStatistics(duration: FromTo): Promise<Common[]> {
    return await __invoke<Common[]>("visits_tests_statistics", { duration });
  },
  async visitsSetVaValue(id: string, field: string, value: number): Promise<void> {
    await __invoke<null>("visits_set_va_value", { id, field, value });
  },
  async visitsSetIopValue(id: string, field: string, value: number): Promise<void> {
    await __invoke<null>("visits_set_iop_value", { id, field, value });
  },
  async visitsSetEyesightNoteValue(id: string, value: string): Promise<void> {
    await __invoke<null>("visits_set_eyesight_note_value", { id, value });
  },
};

export const events = __makeEvents__<{
  connectionEvent: ConnectionEvent;
  messageReceivedEvent: MessageReceivedEvent;
  paperAddedEvent: PaperAddedEvent;
  patientEnteredEvent: PatientEnteredEvent;
  sessionClosedEvent: SessionClosedEvent;
  setDiscoverStateEvent: SetDiscoverStateEvent;
  setMyLocalIpEvent: SetMyLocalIpEvent;
  setPendingAppointmentsEvent: SetPendingAppointmentsEvent;
  visitDeletedEvent: VisitDeletedEvent;
}>({
  connectionEvent: "connection-event",
  messageReceivedEvent: "message-received-event",
  paperAddedEvent: "paper-added-event",
  patientEnteredEvent: "patient-entered-event",
  sessionClosedEvent: "session-closed-event",
  setDiscoverStateEvent: "set-discover-state-event",
  setMyLocalIpEvent: "set-my-local-ip-event",
  setPendingAppointmentsEvent: "set-pending-appointments-event",
  visitDeletedEvent: "visit-deleted-event",
});

export type ActiveSession = { patient: Patient, session: Session, visits: Visit[] };
export type Allergy = { id: string, name: string, patientsCount: number };
export type AllergyCreateOrUpdate = { id: string, name: string };
export type AllergyMini = { id: string, name: string };
export type AppData = { connStatus: ConnStatusEnum, localIp: string, oldestVisitDatetime: string, paths: AppPaths };
export type AppPaths = { appDir: string, mainDir: string, restoreBackupDir: string, assetsDirPath: string, assetsPapersPath: string, databaseDirPath: string, databaseFilePath: string, logFilePath: string, tempDirPath: string };
export type Appointment = { id: string, patient: PatientCreateOrUpdate, price: number, spo2: number, heartRate: number, temperature: number, bloodSugar: number, bloodPressureSystolic: number, bloodPressureDiastolic: number };
export type ChronicIllness = { id: string, name: string, patientsCount: number };
export type ChronicIllnessCreateOrUpdate = { id: string, name: string };
export type ChronicIllnessMini = { id: string, name: string };
export type Common = { name: string, count: number };
export type Complaint = { id: string, name: string, visitsCount: number };
export type ComplaintCreateOrUpdate = { id: string, name: string };
export type ComplaintMini = { id: string, name: string };
export type ConnStatusEnum = "NoNetwork" | "Connected" | "Disconnected" | "Incompatible";
export type ConnectionEvent = ConnStatusEnum;
export type DailyPatient = { date: string, count: number };
export type DailyVisit = { date: string, males: number, females: number };
export type Diagnosis = { id: string, name: string, visitsCount: number };
export type DiagnosisCreateOrUpdate = { id: string, name: string };
export type DiagnosisMini = { id: string, name: string };
export type DiscoveringStatus = "Active" | "Idle";
export type Drug = { id: string, name: string, patientsCount: number };
export type DrugCreateOrUpdate = { id: string, name: string };
export type DrugMini = { id: string, name: string };
export type Error = { Generic: string };
export type FinanceQuery = { key: string, duration: FromTo, comparedTo: FromTo };
export type FinanceResponse = { key: string, amount: number, increase: number | null, newPatients: number, allVisits: number, newOperations: number };
export type Frequency = { id: string, name: string, shortcut: string, premadePrescriptionsMentions: number };
export type FrequencyCreateOrUpdate = { id: string, name: string, shortcut: string };
export type FromTo = { from: string | null, to: string | null };
export type Hospital = { id: string, name: string, operationsCount: number };
export type HospitalCreateOrUpdate = { id: string, name: string };
export type HospitalMini = { id: string, name: string };
export type Instruction = { id: string, title: string, content: string };
export type InstructionCreateOrUpdate = { id: string, title: string, content: string };
export type Locale = "en" | "ar";
export type Medication = { id: string, name: string, mentions: number };
export type MedicationCreateOrUpdate = { id: string, name: string };
export type MedicationsStatistics = { medicationsCount: number, premadePrescriptionsCount: number, mostCommon: Common[] };
export type MessageReceivedEvent = string;
export type Operation = { id: string, patientId: string, surgeryId: string, hospitalId: string, assistant: string, anesthetist: string, anesthesia: string, summary: string, price: number, profit: number, datetime: string, createdAt: string, status: string };
export type OperationCreateOrUpdate = { id: string, patientId: string, surgeryName: string, hospitalName: string, assistant: string, anesthetist: string, anesthesia: string, summary: string, price: number, profit: number, datetime: string, createdAt: string, status: string };
export type OperationFull = { operation: Operation, patient: Patient, surgery: SurgeryMini, hospital: HospitalMini };
export type OperationMini = { id: string, patientGender: string, patientName: string, patientBirthDate: string, surgeryName: string, hospitalName: string, price: number, profit: number, datetime: string, assistant: string, anesthetist: string, anesthesia: string, summary: string, status: string };
export type OperationsStatistics = { mostCommonSurgeries: Common[], mostCommonHospitals: Common[] };
export type PaginatedResponse<T> = { data: T[], page: number, pageSize: number, totalPages: number, totalItems: number };
export type Paper<T> = { id: string, note: string, datetime: string, filePath: string, connectionId: string, tests: T };
export type PaperAddedEvent = [];
export type PaperCreateOrUpdate = { note: string, file: string, patientId: string, connectionId: string, tests: string[], datetime: string | null };
export type Patient = { id: string, fileCode: string, fullName: string, birthDate: string, phoneNumber: string, gender: string, address: string, maritalStatus: string, job: string, weight: number, height: number, numberChildren: number, numberPregnancies: number, numberMiscarriages: number, isSmoker: string, isAlcoholic: string, isPregnant: string, isBreastfeeding: string, hadIvf: string, hadIui: string, babyFeedingMethod: string, babyBirthMethod: string, bloodType: string, createdAt: string, illnessesNames: string[], allergiesNames: string[], surgeriesNames: string[], drugsNames: string[], operations: OperationMini[] };
export type PatientCreateOrUpdate = { id: string, fileCode: string, fullName: string, birthDate: string, phoneNumber: string, gender: string, address: string, maritalStatus: string, job: string, weight: number, height: number, numberChildren: number, numberPregnancies: number, numberMiscarriages: number, isSmoker: string, isAlcoholic: string, isPregnant: string, isBreastfeeding: string, hadIvf: string, hadIui: string, babyFeedingMethod: string, babyBirthMethod: string, bloodType: string, allergiesNames: string[], illnessesNames: string[], surgeriesNames: string[], drugsNames: string[], createdAt: string | null };
export type PatientEnteredEvent = [];
export type PatientMini = { id: string, fileCode: string, fullName: string, phoneNumber: string, birthDate: string, gender: string, address: string, createdAt: string };
export type PatientsStatistics = { allPatients: number, thisMonthPatients: number, dailyPatients: DailyPatient[] };
export type PremadePrescription = { id: string, name: string, medications: PrescriptionItem[] };
export type PremadePrescriptionCreateOrUpdate = { id: string, name: string, medications: PrescriptionItem[] };
export type PrescriptionItem = { id: string, name: string, frequency: string, note: string };
export type RxSettings<T> = { prefix: string, doctorName: string, speciality: string, phoneNumber: string, address: string, legalRegistration: string, certificates: T, nameFontFamily: string, nameFontSize: number, theme: string, specialityFontFamily: string, specialityFontSize: number, margin: number, footerNote: string, printPaperTemplatePath: string, printPaperMode: string, showAddress: boolean, showPhoneNumber: boolean, showLegalRegistration: boolean, showDiagnoses: boolean, showFooterNote: boolean, showVitalSigns: boolean, showBodyMeasurement: boolean };
export type Session = { id: string, patientId: string, datetime: string, status: string, price: number, spo2: number, heartRate: number, temperature: number, bloodSugar: number, bloodPressureSystolic: number, bloodPressureDiastolic: number, report: string, testsNames: string[], testsNote: string, complaints: VisitComplaint[], presentIllHistory: string, positiveSigns: string[], negativeSigns: string[], examinationNote: string, diagnosesNames: string[], returnDate: string, diagnosesNote: string, prescriptionNote: string, medications: PrescriptionItem[], symptomsIds: string[], weight: number, height: number, leVaNumerator: number, leVaDenominator: number, leIop: number, reVaNumerator: number, reVaDenominator: number, reIop: number, eyesightNote: string, patientFileCode: string, patientFullName: string, patientBirthDate: string, patientGender: string, patientPhoneNumber: string };
export type SessionClosedEvent = [];
export type SetDiscoverStateEvent = DiscoveringStatus;
export type SetMyLocalIpEvent = string;
export type SetPendingAppointmentsEvent = Appointment[];
export type Settings<T> = { locale: string, defaultVisitPrice: number, patientFields: T, weekendDays: T, showVitalSigns: boolean, showBodyMeasurements: boolean, showComplaints: boolean, showExamination: boolean, showEyesightExamination: boolean };
export type Sign = { id: string, name: string, visitsCount: number };
export type SignCreateOrUpdate = { id: string, name: string };
export type SignMini = { id: string, name: string };
export type Surgery = { id: string, name: string, count: number };
export type SurgeryCreateOrUpdate = { id: string, name: string };
export type SurgeryMini = { id: string, name: string };
export type Symptom = { id: string, label: string, isActive: boolean };
export type System = { id: string, name: string, isActive: boolean, symptoms: Symptom[] };
export type SystemCreateOrUpdate = { id: string, name: string, symptoms: string[] };
export type Test = { id: string, name: string, mentionCount: number };
export type TestCreateOrUpdate = { id: string, name: string };
export type TestMini = { id: string, name: string };
export type TodayVisits = { finished: VisitMini[], paused: VisitMini[] };
export type Visit = { id: string, patientId: string, datetime: string, status: string, price: number, spo2: number, heartRate: number, temperature: number, bloodSugar: number, bloodPressureSystolic: number, bloodPressureDiastolic: number, diagnosesNames: string[], returnDate: string, diagnosesNote: string, prescriptionNote: string, medications: PrescriptionItem[], weight: number, height: number, leVaNumerator: number, leVaDenominator: number, leIop: number, reVaNumerator: number, reVaDenominator: number, reIop: number, eyesightNote: string, papers: Paper<string[]>[], patientFullName: string, patientBirthDate: string, patientGender: string, patientPhoneNumber: string };
export type VisitComplaint = { name: string, durationValue: number, durationType: string };
export type VisitCreateOrUpdate = { id: string, patientId: string, price: number, spo2: number, heartRate: number, temperature: number, bloodSugar: number, bloodPressureSystolic: number, bloodPressureDiastolic: number, weight: number, height: number };
export type VisitDeletedEvent = [];
export type VisitMini = { id: string, patientId: string, status: string, price: number, datetime: string, patientFullName: string, patientBirthDate: string, patientGender: string, patientPhoneNumber: string };
export type VisitsStatistics = { dailyVisits: DailyVisit[] };

/** The outcome of a command whose failure is part of its reply. */
export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

type __EventObj__<T> = {
  listen: (handler: __EventCallback<T>) => Promise<__UnlistenFn>;
  once: (handler: __EventCallback<T>) => Promise<__UnlistenFn>;
  emit: (payload: T) => Promise<void>;
};

type __Events__<T> = { [K in keyof T]: __EventObj__<T[K]> & ((handle: __WindowHandle) => __EventObj__<T[K]>) };

// Each read of a key makes a fresh accessor bound to that key's event name.
function __makeEvents__<T extends Record<string, unknown>>(mappings: Record<keyof T, string>): __Events__<T> {
  return new Proxy({} as __Events__<T>, {
    get: (_, key) => {
      const name = mappings[key as keyof T];
      return new Proxy(() => {}, {
        apply: (_target, _this, [handle]: [__WindowHandle]) => ({
          listen: (handler: __EventCallback<unknown>) => handle.listen(name, handler),
          once: (handler: __EventCallback<unknown>) => handle.once(name, handler),
          emit: (payload: unknown) => handle.emit(name, payload),
        }),
        get: (_target, member) => {
          switch (member) {
            case "listen":
              return (handler: __EventCallback<unknown>) => __listen(name, handler);
            case "once":
              return (handler: __EventCallback<unknown>) => __once(name, handler);
            case "emit":
              return (payload: unknown) => __emit(name, payload);
            default:
              return undefined;
          }
        },
      });
    },
  });
}
