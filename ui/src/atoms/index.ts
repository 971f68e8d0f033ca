import { atom } from "jotai";
import type { Socket } from "socket.io-client";
import type {
  ActiveSession,
  AppData,
  Appointment,
  DiscoveringStatus,
  Frequency,
  RxSettings,
  Settings,
} from "../shell/backend";

export const autoFocusAtom = atom(false);
export const medicationsAtom = atom<string[]>([]);
export const selectedVisitAtom = atom("");
export const chatOpenedAtom = atom(false);
export const socketAtom = atom<Socket | null>(null);
export const labConnectionIdAtom = atom("");
export const frequenciesAtom = atom<Frequency[]>([]);
export const popoverOpenedAtom = atom(false);
export const pharmacyConnectionIdAtom = atom("");
export const activeSessionAtom = atom<ActiveSession | null>(null);
export const discoveringStatusAtom = atom<DiscoveringStatus>("Idle");
export const pendingAppointmentsAtom = atom<Appointment[]>([]);

export const initialAppData: AppData = {
  connStatus: "Disconnected",
  localIp: "",
  oldestVisitDatetime: "",
  paths: {
    appDir: "",
    mainDir: "",
    restoreBackupDir: "",
    assetsDirPath: "",
    assetsPapersPath: "",
    databaseDirPath: "",
    databaseFilePath: "",
    tempDirPath: "",
    logFilePath: "",
  },
};
export const appDataAtom = atom<AppData>(initialAppData);

export const initialSettings: Settings<string[]> = {
  locale: "en",
  defaultVisitPrice: 0,
  patientFields: [],
  weekendDays: [],
  showVitalSigns: true,
  showBodyMeasurements: true,
  showComplaints: true,
  showExamination: true,
  showEyesightExamination: false,
};
export const settingsAtom = atom<Settings<string[]>>(initialSettings);

export const initialRxSettings: RxSettings<string[]> = {
  prefix: "",
  doctorName: "",
  speciality: "",
  phoneNumber: "",
  address: "",
  legalRegistration: "",
  certificates: [],
  nameFontFamily: "",
  nameFontSize: 0,
  theme: "",
  specialityFontFamily: "",
  specialityFontSize: 0,
  margin: 0,
  footerNote: "",
  printPaperTemplatePath: "",
  printPaperMode: "",
  showAddress: false,
  showPhoneNumber: false,
  showLegalRegistration: false,
  showDiagnoses: false,
  showFooterNote: false,
  showVitalSigns: false,
  showBodyMeasurement: false,
};
export const rxSettingsAtom = atom<RxSettings<string[]>>(initialRxSettings);
