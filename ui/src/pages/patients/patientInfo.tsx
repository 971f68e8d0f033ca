import type { ReactNode } from "react";
import type { Patient } from "../../bindings";
import type { TranslateFn } from "../../i18n";
import { calcAge } from "../../utils/calcAge";
import {
  transalteBabyBirthMethod,
  transalteBabyFeedingMethod,
  translateGender,
  translateMaritalStatus,
  translateYesNo,
} from "../../utils/enums";
import { calcBmi } from "../../utils/medical";
import { formatPhoneNumber } from "../../utils/phone";

/** One line of the patient aside: its value, whether it reads as not specified, and the field its pencil edits. */
export type InfoLine = {
  key: string;
  label: string;
  value: ReactNode | string[];
  notSpecified: boolean;
  /** The form value that the pencil edits; none for the name lists. */
  field?: string;
  /** A value that reads left to right whatever the page's direction (a phone number). */
  dir?: "ltr";
};

const PERSONAL_ORDER = [
  "fullName",
  "fileCode",
  "birthDate",
  "gender",
  "phoneNumber",
  "address",
  "maritalStatus",
  "job",
  "isSmoker",
  "isAlcoholic",
  "numberChildren",
  "isPregnant",
  "isBreastfeeding",
  "babyFeedingMethod",
  "babyBirthMethod",
  "numberPregnancies",
  "numberMiscarriages",
  "hadIvf",
  "hadIui",
  "weight",
  "height",
];
const MEDICAL_ORDER = ["bloodType", "chronicIllnesses", "allergies", "surgeries", "drugHistory"];
// Items that say nothing about a man.
const NOT_FOR_MEN = ["isPregnant", "numberPregnancies", "numberMiscarriages", "hadIvf", "hadIui"];

function lineOf(t: TranslateFn, patient: Patient, key: string): InfoLine {
  const or = (text: string) => text || t("notSpecified");
  const yesNo = (value: string): InfoLine => ({
    key,
    label: t(key),
    value: translateYesNo(t, value),
    notSpecified: value === "NotSpecified",
    field: key,
  });
  const count = (label: string, value: number): InfoLine => ({
    key,
    label: t(label),
    value: value ? String(value) : t("notSpecified"),
    notSpecified: value === 0,
    field: key,
  });
  const measure = (value: number): InfoLine => ({
    key,
    label: t(key),
    value: value ? value.toFixed(1) : t("notSpecified"),
    notSpecified: false,
    field: key,
  });
  // One of a few stated choices, "NotSpecified" until one is chosen.
  const choice = (label: string, value: string, translated: string | undefined): InfoLine => ({
    key,
    label: t(label),
    value: translated || t("notSpecified"),
    notSpecified: value === "NotSpecified",
    field: key,
  });
  const names = (label: string, value: string[]): InfoLine => ({ key, label: t(label), value, notSpecified: value.length === 0 });
  switch (key) {
    case "fullName":
      return { key, label: t("fullName"), value: patient.fullName, notSpecified: patient.fullName === "", field: key };
    case "fileCode":
      return { key, label: t("fileCode"), value: or(patient.fileCode), notSpecified: patient.fileCode === "", field: key };
    case "birthDate":
      return { key, label: t("age"), value: calcAge(t, patient.birthDate), notSpecified: !patient.birthDate, field: key };
    case "gender":
      return { key, label: t("gender"), value: translateGender(t, patient.gender), notSpecified: false, field: key };
    case "phoneNumber":
      return {
        key,
        label: t("phoneNumber"),
        value: patient.phoneNumber ? formatPhoneNumber(patient.phoneNumber) : t("notSpecified"),
        notSpecified: patient.phoneNumber === "",
        field: key,
        dir: patient.phoneNumber ? "ltr" : undefined,
      };
    case "address":
      return { key, label: t("address"), value: or(patient.address), notSpecified: patient.address === "", field: key };
    case "maritalStatus":
      return choice("maritalStatus", patient.maritalStatus, translateMaritalStatus(t, patient.maritalStatus));
    case "job":
      return { key, label: t("job"), value: or(patient.job), notSpecified: patient.job === "", field: key };
    case "isSmoker":
    case "isAlcoholic":
    case "isPregnant":
    case "isBreastfeeding":
    case "hadIvf":
    case "hadIui":
      return yesNo(patient[key]);
    case "numberChildren":
      return count("children", patient.numberChildren);
    case "numberPregnancies":
      return count("numberPregnancies", patient.numberPregnancies);
    case "numberMiscarriages":
      return count("numberMiscarriages", patient.numberMiscarriages);
    case "babyFeedingMethod":
      return choice("babyFeedingMethod", patient.babyFeedingMethod, transalteBabyFeedingMethod(t, patient.babyFeedingMethod));
    case "babyBirthMethod":
      return choice("birth", patient.babyBirthMethod, transalteBabyBirthMethod(t, patient.babyBirthMethod));
    case "weight":
      return measure(patient.weight);
    case "height":
      return measure(patient.height);
    case "bmi":
      return {
        key,
        label: t("bmi"),
        value: patient.weight && patient.height ? calcBmi(patient.weight, patient.height).toFixed(1) : t("notSpecified"),
        notSpecified: false,
        field: key,
      };
    case "bloodType":
      return {
        key,
        label: t("bloodType"),
        value: patient.bloodType === "NotSpecified" ? t("notSpecified") : patient.bloodType,
        notSpecified: patient.bloodType === "NotSpecified",
        field: key,
      };
    case "chronicIllnesses":
      return names("chronicIlls", patient.illnessesNames);
    case "allergies":
      return names("allergies", patient.allergiesNames);
    case "surgeries":
      return names("pastSurgeries", patient.surgeriesNames);
    default:
      return names("drugHistory", patient.drugsNames);
  }
}

function keptKeys(order: string[], patient: Patient, fields: readonly string[]): string[] {
  return order.filter((key) => fields.includes(key) && !(patient.gender === "Male" && NOT_FOR_MEN.includes(key)));
}

/** The personal lines in their order, each only when the settings show its field; the BMI with weight and height. */
export function personalLines(t: TranslateFn, patient: Patient, fields: readonly string[]): InfoLine[] {
  const keys = keptKeys(PERSONAL_ORDER, patient, fields);
  if (fields.includes("weight") && fields.includes("height")) keys.push("bmi");
  return keys.map((key) => lineOf(t, patient, key));
}

/** The medical lines (blood type and the four name lists) that the settings show. */
export function medicalLines(t: TranslateFn, patient: Patient, fields: readonly string[]): InfoLine[] {
  return keptKeys(MEDICAL_ORDER, patient, fields).map((key) => lineOf(t, patient, key));
}
