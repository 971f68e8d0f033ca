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
  async visitsOpenFromSecretary(appointmentId: string): Promise<void> {
    await __invoke<null>("visits_open_from_secretary", { appointmentId });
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

export type Allergy = { id: string, name: string, patientsCount: number };
export type AllergyCreateOrUpdate = { id: string, name: string };
export type AllergyMini = { id: string, name: string };
export type AppData = { connStatus: ConnStatusEnum, localIp: string, oldestVisitDatetime: string, paths: AppPaths };
export type AppPaths = { appDir: string, mainDir: string, restoreBackupDir: string, assetsDirPath: string, assetsPapersPath: string, databaseDirPath: string, databaseFilePath: string, logFilePath: string, tempDirPath: string };
export type Appointment = { id: string, patient: PatientCreateOrUpdate, price: number, spo2: number, heartRate: number, temperature: number, bloodSugar: number, bloodPressureSystolic: number, bloodPressureDiastolic: number };
export type ChronicIllness = { id: string, name: string, patientsCount: number };
export type ChronicIllnessCreateOrUpdate = { id: string, name: string };
export type ChronicIllnessMini = { id: string, name: string };
export type Complaint = { id: string, name: string, visitsCount: number };
export type ComplaintCreateOrUpdate = { id: string, name: string };
export type ComplaintMini = { id: string, name: string };
export type ConnStatusEnum = "NoNetwork" | "Connected" | "Disconnected" | "Incompatible";
export type ConnectionEvent = ConnStatusEnum;
export type Diagnosis = { id: string, name: string, visitsCount: number };
export type DiagnosisCreateOrUpdate = { id: string, name: string };
export type DiagnosisMini = { id: string, name: string };
export type DiscoveringStatus = "Active" | "Idle";
export type Drug = { id: string, name: string, patientsCount: number };
export type DrugCreateOrUpdate = { id: string, name: string };
export type DrugMini = { id: string, name: string };
export type Error = { Generic: string };
export type Hospital = { id: string, name: string, operationsCount: number };
export type HospitalCreateOrUpdate = { id: string, name: string };
export type HospitalMini = { id: string, name: string };
export type Locale = "en" | "ar";
export type MessageReceivedEvent = string;
export type PaginatedResponse<T> = { data: T[], page: number, pageSize: number, totalPages: number, totalItems: number };
export type PaperAddedEvent = [];
export type PatientCreateOrUpdate = { id: string, fileCode: string, fullName: string, birthDate: string, phoneNumber: string, gender: string, address: string, maritalStatus: string, job: string, weight: number, height: number, numberChildren: number, numberPregnancies: number, numberMiscarriages: number, isSmoker: string, isAlcoholic: string, isPregnant: string, isBreastfeeding: string, hadIvf: string, hadIui: string, babyFeedingMethod: string, babyBirthMethod: string, bloodType: string, allergiesNames: string[], illnessesNames: string[], surgeriesNames: string[], drugsNames: string[], createdAt: string | null };
export type PatientEnteredEvent = [];
export type RxSettings<T> = { prefix: string, doctorName: string, speciality: string, phoneNumber: string, address: string, legalRegistration: string, certificates: T, nameFontFamily: string, nameFontSize: number, theme: string, specialityFontFamily: string, specialityFontSize: number, margin: number, footerNote: string, printPaperTemplatePath: string, printPaperMode: string, showAddress: boolean, showPhoneNumber: boolean, showLegalRegistration: boolean, showDiagnoses: boolean, showFooterNote: boolean, showVitalSigns: boolean, showBodyMeasurement: boolean };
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
export type VisitDeletedEvent = [];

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
