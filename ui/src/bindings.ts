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
  async appData(): Promise<AppData> {
    return await __invoke<AppData>("app_data");
  },
  async exportBackup(): Promise<void> {
    await __invoke<null>("export_backup");
  },
  async restoreBackup(filePath: string): Promise<void> {
    await __invoke<null>("restore_backup", { filePath });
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

export type AppData = { connStatus: ConnStatusEnum, localIp: string, oldestVisitDatetime: string, paths: AppPaths };
export type AppPaths = { appDir: string, mainDir: string, restoreBackupDir: string, assetsDirPath: string, assetsPapersPath: string, databaseDirPath: string, databaseFilePath: string, logFilePath: string, tempDirPath: string };
export type Appointment = { id: string, patient: PatientCreateOrUpdate, price: number, spo2: number, heartRate: number, temperature: number, bloodSugar: number, bloodPressureSystolic: number, bloodPressureDiastolic: number };
export type ConnStatusEnum = "NoNetwork" | "Connected" | "Disconnected" | "Incompatible";
export type ConnectionEvent = ConnStatusEnum;
export type DiscoveringStatus = "Active" | "Idle";
export type Locale = "en" | "ar";
export type MessageReceivedEvent = string;
export type PaperAddedEvent = [];
export type PatientCreateOrUpdate = { id: string, fileCode: string, fullName: string, birthDate: string, phoneNumber: string, gender: string, address: string, maritalStatus: string, job: string, weight: number, height: number, numberChildren: number, numberPregnancies: number, numberMiscarriages: number, isSmoker: string, isAlcoholic: string, isPregnant: string, isBreastfeeding: string, hadIvf: string, hadIui: string, babyFeedingMethod: string, babyBirthMethod: string, bloodType: string, allergiesNames: string[], illnessesNames: string[], surgeriesNames: string[], drugsNames: string[], createdAt: string | null };
export type PatientEnteredEvent = [];
export type RxSettings<T> = { prefix: string, doctorName: string, speciality: string, phoneNumber: string, address: string, legalRegistration: string, certificates: T, nameFontFamily: string, nameFontSize: number, theme: string, specialityFontFamily: string, specialityFontSize: number, margin: number, footerNote: string, printPaperTemplatePath: string, printPaperMode: string, showAddress: boolean, showPhoneNumber: boolean, showLegalRegistration: boolean, showDiagnoses: boolean, showFooterNote: boolean, showVitalSigns: boolean, showBodyMeasurement: boolean };
export type SessionClosedEvent = [];
export type SetDiscoverStateEvent = DiscoveringStatus;
export type SetMyLocalIpEvent = string;
export type SetPendingAppointmentsEvent = Appointment[];
export type Settings<T> = { locale: string, defaultVisitPrice: number, patientFields: T, weekendDays: T, showVitalSigns: boolean, showBodyMeasurements: boolean, showComplaints: boolean, showExamination: boolean, showEyesightExamination: boolean };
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
