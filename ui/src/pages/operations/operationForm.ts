import dayjs from "dayjs";
import type { OperationCreateOrUpdate, OperationFull, OperationMini, Patient } from "../../bindings";
import { toRfc3339Format } from "../../utils/dates";

export const OPERATION_STATUSES = ["Scheduled", "Finished", "Canceled"] as const;

export type OperationFormValues = Omit<OperationCreateOrUpdate, "id">;

/** The form's first values: the operation's when editing, else an empty scheduled operation of the patient. */
export function initialOperationValues(patient?: Patient, operation?: OperationFull): OperationFormValues {
  const stored = operation?.operation;
  const day = stored?.datetime ? dayjs(stored.datetime) : null;
  return {
    patientId: patient?.id || stored?.patientId || "",
    surgeryName: operation?.surgery.name ?? "",
    hospitalName: operation?.hospital.name ?? "",
    assistant: stored?.assistant ?? "",
    anesthetist: stored?.anesthetist ?? "",
    anesthesia: stored?.anesthesia ?? "",
    summary: stored?.summary ?? "",
    price: stored?.price ?? 0,
    profit: stored?.profit ?? 0,
    status: stored?.status || "Scheduled",
    datetime: day && day.isValid() ? day.format("YYYY-MM-DD") : "",
    createdAt: stored?.createdAt ?? "",
  };
}

/** The record sent: the chosen day at its local start in UTC ("Invalid Date" when no day is chosen). */
export function operationRecord(values: OperationFormValues, id: string): OperationCreateOrUpdate {
  return {
    ...values,
    id,
    // A cleared amount field holds "", which is no number.
    price: Number(values.price) || 0,
    profit: Number(values.profit) || 0,
    datetime: values.datetime ? toRfc3339Format(dayjs(values.datetime).startOf("day")) : "Invalid Date",
  };
}

/** The card's operation from the whole operation with its patient, surgery and hospital. */
export function operationCard(full: OperationFull): OperationMini {
  const { operation, patient } = full;
  return {
    id: operation.id,
    patientGender: patient.gender,
    patientName: patient.fullName,
    patientBirthDate: patient.birthDate,
    surgeryName: full.surgery.name,
    hospitalName: full.hospital.name,
    price: operation.price,
    profit: operation.profit,
    datetime: operation.datetime,
    assistant: operation.assistant,
    anesthetist: operation.anesthetist,
    anesthesia: operation.anesthesia,
    summary: operation.summary,
    status: operation.status,
  };
}

/** A range of chosen days as sent: from the first day's local start to the local start of the day after the last. */
export function rangeOf(first: string | null, last: string | null): { from: string | null; to: string | null } {
  return {
    from: first ? toRfc3339Format(dayjs(first).startOf("day")) : null,
    to: last ? toRfc3339Format(dayjs(last).startOf("day").add(1, "day")) : null,
  };
}
