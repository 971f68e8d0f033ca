/**
 * The shell's one door to the back end: the IPC transport and the generated bindings. A start-up
 * load calls a command that the visit part of the program declares; until it does, its call and
 * reply shape are written here, and leave as the bindings grow.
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
  Frequency,
  Locale,
  Medication,
  PatientCreateOrUpdate,
  RxSettings,
  Settings,
} from "../bindings";

/** The open visit with its patient; the visit screens read its members. */
export type ActiveSession = {
  patient: { id: string; fullName: string; [field: string]: unknown };
  session: { id: string; [field: string]: unknown };
  visits: unknown[];
};

export const commands = {
  ...generated,
  visitsActiveSession: () => invoke<ActiveSession | null>("visits_active_session"),
};
