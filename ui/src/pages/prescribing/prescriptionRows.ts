import type { PrescriptionItem } from "../../utils/print/types";

/** A prescription line as the editor holds it: `ready` is false only for the trailing input row. */
export type PrescriptionRow = PrescriptionItem & { ready: boolean };

/** A new input row: its own id and nothing chosen yet. */
export function emptyPrescriptionItem(): PrescriptionRow {
  return { id: crypto.randomUUID(), name: "", frequency: "", note: "", ready: false };
}

/**
 * Stored lines as rows to edit, followed by a new input row. The lines of a premade prescription
 * come back without their notes, since the back end keeps none for them.
 */
export function rowsToEdit(lines: readonly PrescriptionItem[], { keepNotes = true } = {}): PrescriptionRow[] {
  return [
    ...lines.map((line) => ({ id: line.id, name: line.name, frequency: line.frequency, note: keepNotes ? line.note : "", ready: true })),
    emptyPrescriptionItem(),
  ];
}

/** Whether a line names a medication: only such lines are added, stored, sent and printed. */
export function hasMedication(line: PrescriptionItem | undefined): boolean {
  return line !== undefined && line.name.trim() !== "";
}

/** The rows worth storing or sending: those with a medication. */
export function rowsToStore(rows: readonly PrescriptionRow[]): PrescriptionRow[] {
  return rows.filter(hasMedication).map((row) => ({ ...row }));
}

/** The list after the row at `index` was replaced by `row`. */
export function withRow(rows: readonly PrescriptionRow[], index: number, row: PrescriptionRow): PrescriptionRow[] {
  return rows.map((current, i) => (i === index ? row : current));
}

/** The list after the plus button of the row at `index`: that row ready, and a new input row after all. */
export function withRowAdded(rows: readonly PrescriptionRow[], index: number, added: PrescriptionRow): PrescriptionRow[] {
  return [...withRow(rows, index, { ...rows[index], ready: true }), added];
}

/** The list without the row at `index`. */
export function withoutRow(rows: readonly PrescriptionRow[], index: number): PrescriptionRow[] {
  return rows.filter((_, i) => i !== index);
}
