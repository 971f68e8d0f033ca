import dayjs from "dayjs";
import { parsePhoneNumberFromString } from "libphonenumber-js";
import type { Patient, PatientCreateOrUpdate } from "../../bindings";
import type { TranslateFn } from "../../i18n";
import { toRfc3339Format } from "../../utils/dates";

/** A patient with nothing known, for screens that hold one only in part. */
export const PATIENT_EMPTY: Patient = {
  id: "",
  fileCode: "",
  fullName: "",
  phoneNumber: "",
  birthDate: "",
  address: "",
  job: "",
  createdAt: "",
  gender: "Male",
  maritalStatus: "NotSpecified",
  isSmoker: "NotSpecified",
  isAlcoholic: "NotSpecified",
  bloodType: "NotSpecified",
  isPregnant: "NotSpecified",
  isBreastfeeding: "NotSpecified",
  babyFeedingMethod: "NotSpecified",
  babyBirthMethod: "NotSpecified",
  hadIvf: "NotSpecified",
  hadIui: "NotSpecified",
  weight: 0,
  height: 0,
  numberChildren: 0,
  numberPregnancies: 0,
  numberMiscarriages: 0,
  operations: [],
  illnessesNames: [],
  allergiesNames: [],
  surgeriesNames: [],
  drugsNames: [],
};

/** What the form edits: the record without its id, birth date and creation time; counts as typed. */
export type PatientFormValues = Omit<
  PatientCreateOrUpdate,
  "id" | "birthDate" | "createdAt" | "numberChildren" | "numberPregnancies" | "numberMiscarriages"
> & { numberChildren: string; numberPregnancies: string; numberMiscarriages: string };

const TEXT_DEFAULTS = ["fileCode", "fullName", "phoneNumber", "address", "job"] as const;
const NOT_SPECIFIED_DEFAULTS = [
  "maritalStatus",
  "isSmoker",
  "isAlcoholic",
  "isPregnant",
  "isBreastfeeding",
  "hadIvf",
  "hadIui",
  "babyFeedingMethod",
  "bloodType",
  "babyBirthMethod",
] as const;
const LIST_DEFAULTS = ["illnessesNames", "allergiesNames", "surgeriesNames", "drugsNames"] as const;
const COUNT_DEFAULTS = ["numberChildren", "numberPregnancies", "numberMiscarriages"] as const;

/** Each value is the patient's when it is truthy, else the field's default. */
export function initialFormValues(patient?: Patient): PatientFormValues {
  const values = {} as Record<string, unknown>;
  for (const key of TEXT_DEFAULTS) values[key] = patient?.[key] || "";
  for (const key of NOT_SPECIFIED_DEFAULTS) values[key] = patient?.[key] || "NotSpecified";
  for (const key of LIST_DEFAULTS) values[key] = patient?.[key]?.length ? [...patient[key]] : [];
  for (const key of COUNT_DEFAULTS) values[key] = String(patient?.[key] || 0);
  values.gender = patient?.gender || "Male";
  values.weight = patient?.weight || 0;
  values.height = patient?.height || 0;
  return values as PatientFormValues;
}

/** The birth date the form starts from, as a day: the patient's, else 1 January 2000. */
export function initialBirthDay(patient?: Patient): string {
  const source = patient?.birthDate ? dayjs(patient.birthDate) : dayjs("2000");
  return source.isValid() ? source.format("YYYY-MM-DD") : dayjs("2000").format("YYYY-MM-DD");
}

/** Whole years from a day to `now`. */
export function ageOf(day: string | null, now = dayjs()): number | "" {
  if (!day || !dayjs(day).isValid()) return "";
  return now.diff(dayjs(day), "year");
}

/** The birth day of someone `age` years old today. */
export function birthDayOfAge(age: number, now = dayjs()): string {
  return now.subtract(age, "year").format("YYYY-MM-DD");
}

// The counts are 32-bit integers in the database.
const INT_MAX = 2147483647;
const clampCount = (n: number) => (Number.isFinite(n) ? Math.max(-INT_MAX - 1, Math.min(INT_MAX, Math.trunc(n))) : 0);

/** The children count: the integer at the start of the text, 0 when there is none. */
export function leadingInteger(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) ? 0 : clampCount(n);
}

/** The whole text read as a number, 0 when it is not one. */
export function wholeNumber(text: string): number {
  const n = Number(text.trim() === "" ? "0" : text);
  return Number.isNaN(n) ? 0 : clampCount(n);
}

/** The record sent to the back end. */
export function patientRecord(values: PatientFormValues, birthDay: string, id: string): PatientCreateOrUpdate {
  return {
    ...values,
    id,
    birthDate: toRfc3339Format(dayjs(birthDay).startOf("day")),
    numberChildren: leadingInteger(values.numberChildren),
    numberPregnancies: wholeNumber(values.numberPregnancies),
    numberMiscarriages: wholeNumber(values.numberMiscarriages),
    createdAt: null,
  };
}

// Nobody on the clinic's lists is older than this.
const OLDEST_AGE = 150;

/** Why the birth day cannot be saved (empty, no date, in the future, too long ago), or null. */
export function birthDayError(t: TranslateFn, day: string | null, now = dayjs()): string | null {
  if (!day) return t("selectPatientDateError");
  const date = dayjs(day);
  if (!date.isValid() || date.isAfter(now, "day") || now.diff(date, "year") > OLDEST_AGE) {
    return t("impossibleBirthDate");
  }
  return null;
}

/** A phone number that is typed but is no valid number (numbers without a country code are Iraqi). */
export function phoneNumberError(t: TranslateFn, phone: string): string | null {
  if (phone.trim() === "") return null;
  const parsed = parsePhoneNumberFromString(phone, "IQ");
  return parsed && parsed.isValid() ? null : t("invalidPhoneNumber");
}

export function fullNameError(t: TranslateFn, name: string): string | null {
  return name.trim() === "" ? t("fullNameRequired") : null;
}

