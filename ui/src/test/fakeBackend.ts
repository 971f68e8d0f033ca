/** A stand-in for the back end in interface tests: command replies by name and events pushed by hand. */
import { vi } from "vitest";
import { isLeaving } from "../ipc/leaving";

export { leaving } from "../ipc/leaving";

type Handler = (args: Record<string, unknown>) => unknown;

export const replies = new Map<string, Handler>();
export const calls: { name: string; args: Record<string, unknown>; leaving?: boolean }[] = [];
const listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();

export function reset(): void {
  replies.clear();
  calls.length = 0;
  signals.clear();
  listeners.clear();
}

/** The signal of the latest call of each command that was given one. */
export const signals = new Map<string, AbortSignal>();

export async function invoke<T>(name: string, args: Record<string, unknown> = {}, options: { signal?: AbortSignal } = {}): Promise<T> {
  calls.push(isLeaving() ? { name, args, leaving: true } : { name, args });
  if (options.signal) signals.set(name, options.signal);
  const handler = replies.get(name);
  if (!handler) throw `Command ${name} not found`;
  return (await handler(args)) as T;
}

export async function listen<T>(event: string, handler: (event: { event: string; payload: T }) => void) {
  const set = listeners.get(event) ?? new Set();
  listeners.set(event, set);
  const h = handler as (event: { event: string; payload: unknown }) => void;
  set.add(h);
  return () => set.delete(h);
}

export function emit(event: string, payload: unknown): void {
  for (const handler of listeners.get(event) ?? []) handler({ event, payload });
}

export function listenerCount(event: string): number {
  return listeners.get(event)?.size ?? 0;
}

const accessor = (name: string) => ({ listen: (handler: (event: { event: string; payload: never }) => void) => listen(name, handler) });

export const commands = {
  appData: () => invoke("app_data"),
  getSettings: () => invoke("get_settings"),
  getRxSettings: () => invoke("get_rx_settings"),
  frequenciesList: () => invoke("frequencies_list"),
  medicationsListAll: (sortBy: string) => invoke("medications_list_all", { sortBy }),
  visitsActiveSession: () => invoke("visits_active_session"),
  ring: () => invoke("ring"),
  sendMessage: (message: string) => invoke("send_message", { message }),
  clearChat: () => invoke("clear_chat"),
  discoverSecretary: () => invoke("discover_secretary"),
  papersCreate: (data: unknown) => invoke("papers_create", { data }),
};

export const events = {
  connectionEvent: accessor("connection-event"),
  messageReceivedEvent: accessor("message-received-event"),
  paperAddedEvent: accessor("paper-added-event"),
  patientEnteredEvent: accessor("patient-entered-event"),
  sessionClosedEvent: accessor("session-closed-event"),
  setDiscoverStateEvent: accessor("set-discover-state-event"),
  setMyLocalIpEvent: accessor("set-my-local-ip-event"),
  setPendingAppointmentsEvent: accessor("set-pending-appointments-event"),
  visitDeletedEvent: accessor("visit-deleted-event"),
};

export const settingsReply = (locale: string) => ({
  locale,
  defaultVisitPrice: 0,
  patientFields: [],
  weekendDays: ["5", "6"],
  showVitalSigns: true,
  showBodyMeasurements: true,
  showComplaints: true,
  showExamination: true,
  showEyesightExamination: false,
});

/** The replies of a freshly installed station. */
export function installStation(locale = "en"): void {
  replies.set("app_data", () => ({ connStatus: "Disconnected", localIp: "192.0.2.10", oldestVisitDatetime: "", paths: {} }));
  replies.set("get_settings", () => settingsReply(locale));
  replies.set("get_rx_settings", () => ({}));
  replies.set("frequencies_list", () => []);
  replies.set("medications_list_all", () => [
    { id: "1", name: "Paracetamol", mentions: 5 },
    { id: "2", name: "Ibuprofen", mentions: 2 },
  ]);
  replies.set("visits_active_session", () => null);
  replies.set("plugin:app|version", () => "3.3.18");
  replies.set("plugin:updater|check", () => null);
}

export function windowToken(): string {
  return "test-token";
}

export async function once<T>(event: string, handler: (event: { event: string; payload: T }) => void) {
  const unlisten = await listen<T>(event, (received) => {
    unlisten();
    handler(received);
  });
  return unlisten;
}

/** A restart as the page sees it: the old program gone at the first fetch, the new one serving after. */
export function serveAfterRestart(): void {
  let answers = 0;
  vi.spyOn(globalThis, "fetch").mockImplementation(async () =>
    answers++ === 0 ? Promise.reject(new TypeError("Failed to fetch")) : new Response("<html></html>"),
  );
}
