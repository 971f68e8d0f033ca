import type { PrintRequest, TextDirection } from "./types";

export type PrintKind = { route: string; title: string };

/** The kind of page, by the first part the request holds. */
export function printKind(request: PrintRequest): PrintKind | null {
  if (request.report) return { route: "/print/report", title: "Report" };
  if (request.instructions) return { route: "/print/instructions", title: "Instructions" };
  if (request.prescription) return { route: "/print/prescriptions", title: "Prescriptions" };
  if (request.requestedTests) return { route: "/print/requested-tests", title: "Requested Tests" };
  return null;
}

/** Local storage keys of a print request; the print window reads them back. */
export const PRINT_KEYS = {
  dir: "dir",
  report: "report",
  instructions: "instructions",
  visit: "visit",
  patient: "patient",
  prescription: "prescription",
  requestedTests: "requested-tests",
} as const;

/** Writes all seven keys, so that nothing of an earlier request survives. */
export function storePrintRequest(request: PrintRequest, storage: Storage = localStorage): void {
  storage.setItem(PRINT_KEYS.dir, request.dir ?? "ltr");
  storage.setItem(PRINT_KEYS.report, request.report ?? "");
  storage.setItem(PRINT_KEYS.instructions, request.instructions ?? "");
  storage.setItem(PRINT_KEYS.visit, JSON.stringify(request.visit ?? ""));
  storage.setItem(PRINT_KEYS.patient, JSON.stringify(request.patient ?? ""));
  storage.setItem(PRINT_KEYS.prescription, JSON.stringify(request.prescription ?? ""));
  storage.setItem(PRINT_KEYS.requestedTests, JSON.stringify(request.requestedTests ?? ""));
}

/** A record stored as JSON text; an empty or unreadable value counts as absent. */
export function readStoredRecord<T>(text: string | null): T | null {
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" ? (value as T) : null;
  } catch {
    return null;
  }
}

export function readStoredDirection(text: string | null): TextDirection {
  return text === "rtl" ? "rtl" : "ltr";
}
