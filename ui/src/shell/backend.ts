/**
 * The shell's one door to the back end: the IPC transport and the generated bindings. Three
 * start-up loads call commands that the catalog, medication and visit parts of the program declare;
 * until they do, their calls and reply shapes are written here, and leave as the bindings grow.
 */
import { commands as generated } from "../bindings";
import { invoke } from "../ipc";

export { invoke, listen, type BackendEvent, type UnlistenFn } from "../ipc";
export { events } from "../bindings";
export type {
  AppData,
  AppPaths,
  Appointment,
  ConnStatusEnum,
  DiscoveringStatus,
  Locale,
  PatientCreateOrUpdate,
  RxSettings,
  Settings,
} from "../bindings";

export type Frequency = { id: string; name: string; shortcut: string; premadePrescriptionsMentions: number };
export type Medication = { id: string; name: string; mentions: number };

/** The open visit with its patient; the visit screens read its members. */
export type ActiveSession = {
  patient: { id: string; fullName: string; [field: string]: unknown };
  session: { id: string; [field: string]: unknown };
  visits: unknown[];
};

export const commands = {
  ...generated,
  frequenciesList: () => invoke<Frequency[]>("frequencies_list"),
  medicationsListAll: (sortBy: string) => invoke<Medication[]>("medications_list_all", { sortBy }),
  visitsActiveSession: () => invoke<ActiveSession | null>("visits_active_session"),
};
