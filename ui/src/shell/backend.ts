/**
 * The shell's one door to the back end. It re-exports what the shell needs of the generated
 * bindings and of the IPC transport. Until those modules land this file carries a minimal stand-in
 * for both (same names and shapes), so switching over is a change of this file alone.
 */

// ---- Record types (as the generated bindings declare them) ----

export type ConnStatusEnum = "NoNetwork" | "Connected" | "Disconnected" | "Incompatible";
export type DiscoveringStatus = "Active" | "Idle";

export type AppPaths = {
  appDir: string;
  mainDir: string;
  restoreBackupDir: string;
  assetsDirPath: string;
  assetsPapersPath: string;
  databaseDirPath: string;
  databaseFilePath: string;
  logFilePath: string;
  tempDirPath: string;
};

export type AppData = {
  connStatus: ConnStatusEnum;
  localIp: string;
  oldestVisitDatetime: string;
  paths: AppPaths;
};

export type Settings<T> = {
  locale: string;
  defaultVisitPrice: number;
  patientFields: T;
  weekendDays: T;
  showVitalSigns: boolean;
  showBodyMeasurements: boolean;
  showComplaints: boolean;
  showExamination: boolean;
  showEyesightExamination: boolean;
};

export type RxSettings<T> = {
  prefix: string;
  doctorName: string;
  speciality: string;
  phoneNumber: string;
  address: string;
  legalRegistration: string;
  certificates: T;
  nameFontFamily: string;
  nameFontSize: number;
  theme: string;
  specialityFontFamily: string;
  specialityFontSize: number;
  margin: number;
  footerNote: string;
  printPaperTemplatePath: string;
  printPaperMode: string;
  showAddress: boolean;
  showPhoneNumber: boolean;
  showLegalRegistration: boolean;
  showDiagnoses: boolean;
  showFooterNote: boolean;
  showVitalSigns: boolean;
  showBodyMeasurement: boolean;
};

export type Frequency = { id: string; name: string; shortcut: string; premadePrescriptionsMentions: number };
export type Medication = { id: string; name: string; mentions: number };

export type PatientCreateOrUpdate = {
  id: string;
  fullName: string;
  gender: string;
  birthDate: string | null;
  phoneNumber: string | null;
  [field: string]: unknown;
};

export type Appointment = {
  id: string;
  patient: PatientCreateOrUpdate;
  price: number;
  spo2: number;
  heartRate: number;
  temperature: number;
  bloodSugar: number;
  bloodPressureSystolic: number;
  bloodPressureDiastolic: number;
};

/** The open visit with its patient; the visit screens read its members. */
export type ActiveSession = {
  patient: { id: string; fullName: string; [field: string]: unknown };
  session: { id: string; [field: string]: unknown };
  visits: unknown[];
};

// ---- Transport stand-in: POST /ipc/<name> with the window token, GET /events as server-sent events ----

const TOKEN_KEY = "quillon-token";

/** This window's token, for the few calls that are not commands (files through /asset and /upload). */
export function windowToken(): string {
  const match = /(?:^#|&)token=([^&]+)/.exec(window.location.hash);
  if (match) {
    sessionStorage.setItem(TOKEN_KEY, decodeURIComponent(match[1]));
    history.replaceState(history.state, "", window.location.pathname + window.location.search);
  }
  return sessionStorage.getItem(TOKEN_KEY) ?? "";
}

export async function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const response = await fetch(`/ipc/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${windowToken()}` },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  let value: unknown = text;
  try {
    value = text ? JSON.parse(text) : null;
  } catch {
    // A body that is not JSON is passed on as text.
  }
  if (!response.ok) throw value;
  return value as T;
}

export type BackendEvent<T> = { event: string; payload: T };
export type UnlistenFn = () => void;

let source: EventSource | null = null;

export async function listen<T>(event: string, handler: (event: BackendEvent<T>) => void): Promise<UnlistenFn> {
  source ??= new EventSource(`/events?token=${encodeURIComponent(windowToken())}`);
  const listener = (message: MessageEvent<string>) => {
    let payload: unknown = null;
    try {
      payload = message.data ? JSON.parse(message.data) : null;
    } catch {
      payload = message.data;
    }
    handler({ event, payload: payload as T });
  };
  const stream = source;
  stream.addEventListener(event, listener);
  return () => stream.removeEventListener(event, listener);
}

// ---- Typed commands and events used by the shell ----

export const commands = {
  appData: () => invoke<AppData>("app_data"),
  getSettings: () => invoke<Settings<string[]>>("get_settings"),
  getRxSettings: () => invoke<RxSettings<string[]>>("get_rx_settings"),
  frequenciesList: () => invoke<Frequency[]>("frequencies_list"),
  medicationsListAll: (sortBy: string) => invoke<Medication[]>("medications_list_all", { sortBy }),
  visitsActiveSession: () => invoke<ActiveSession | null>("visits_active_session"),
};

function eventAccessor<T>(name: string) {
  return { listen: (handler: (event: BackendEvent<T>) => void) => listen<T>(name, handler) };
}

export const events = {
  connectionEvent: eventAccessor<ConnStatusEnum>("connection-event"),
  paperAddedEvent: eventAccessor<null>("paper-added-event"),
  patientEnteredEvent: eventAccessor<null>("patient-entered-event"),
  sessionClosedEvent: eventAccessor<null>("session-closed-event"),
  setDiscoverStateEvent: eventAccessor<DiscoveringStatus>("set-discover-state-event"),
  setMyLocalIpEvent: eventAccessor<string>("set-my-local-ip-event"),
  setPendingAppointmentsEvent: eventAccessor<Appointment[]>("set-pending-appointments-event"),
  visitDeletedEvent: eventAccessor<null>("visit-deleted-event"),
};
