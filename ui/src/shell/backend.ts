/**
 * The shell's one door to the back end: the IPC transport and the generated bindings. Calls of the
 * secretary link that the bindings do not declare yet are written here, and leave as they grow.
 */
import { commands as generated } from "../bindings";
import { invoke } from "../ipc";

export { invoke, leaving, listen, type BackendEvent, type UnlistenFn } from "../ipc";
export { events } from "../bindings";
export type {
  ActiveSession,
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

/** The secretary-link calls the visit screens make; the generated wrappers replace these once declared. */
const linkCalls = {
  sendEmptySessionState: async (): Promise<void> => {
    await invoke<null>("send_empty_session_state");
  },
  visitsOpenFromSecretary: async (appointmentId: string): Promise<void> => {
    await invoke<null>("visits_open_from_secretary", { appointmentId });
  },
};

export const commands = { ...linkCalls, ...generated };
