import type { RxSettings, Settings } from "../../bindings";

/** The patient-form fields, in the order of the patient-fields tab; each key is its own translation key. */
export const PATIENT_FIELDS = [
  "fullName",
  "gender",
  "birthDate",
  "phoneNumber",
  "address",
  "maritalStatus",
  "job",
  "chronicIllnesses",
  "allergies",
  "surgeries",
  "drugHistory",
  "fileCode",
  "weight",
  "height",
  "isSmoker",
  "isAlcoholic",
  "bloodType",
  "numberChildren",
  "isPregnant",
  "isBreastfeeding",
  "babyFeedingMethod",
  "babyBirthMethod",
  "numberPregnancies",
  "numberMiscarriages",
  "hadIvf",
  "hadIui",
] as const;

/** Shown always: no switch, kept as loaded. */
export const FIXED_PATIENT_FIELDS: readonly string[] = ["fullName", "gender"];

/** The active fields in table order. */
export function orderedPatientFields(active: ReadonlySet<string>): string[] {
  return PATIENT_FIELDS.filter((field) => active.has(field));
}

/**
 * What the General tab saves: its own fields, with the patient-field list of the settings state at
 * the moment of the save (the patient-fields tab keeps that current), so that a save never undoes
 * a change made there.
 */
export function settingsToSave(values: Settings<string[]>, currentPatientFields: string[]): Settings<string[]> {
  return { ...values, patientFields: currentPatientFields };
}

/**
 * What the editor's live preview draws: the saved print settings overlaid with the form's values,
 * except the template, which only an upload changes.
 */
export function previewSettings(saved: RxSettings<string[]>, values: RxSettings<string[]>): RxSettings<string[]> {
  return { ...saved, ...values, printPaperTemplatePath: saved.printPaperTemplatePath };
}

/** The largest visit price the back end stores (a signed 32-bit integer). */
export const MAX_VISIT_PRICE = 2147483647;

/** Whether a consultation price can be saved: a whole amount from 0 to the largest stored price. */
export function isValidVisitPrice(value: unknown): boolean {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= MAX_VISIT_PRICE;
}

/** The template kinds the page can draw: a PDF (its first page) or a picture. */
export const TEMPLATE_EXTENSIONS = ["pdf", "png", "jpg", "jpeg"];

export function isTemplateFile(path: string): boolean {
  const name = path.split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot > 0 && TEMPLATE_EXTENSIONS.includes(name.slice(dot + 1).toLowerCase());
}

/** The fonts offered for the header. */
export const FONT_FAMILIES = ["Default", "Cairo", "Tajawal", "Noto Kufi Arabic", "Almarai"];
