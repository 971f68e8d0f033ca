import type { PrintPatient, PrintPrescription, PrintVisit } from "../../utils/print/types";

/** The patient, visit and prescription that the print-layout tab previews and prints. */
export function samplePrescription(): PrintPrescription {
  return {
    note: "",
    medications: [
      { id: crypto.randomUUID(), name: "First medication", frequency: "وقت الدواء الاول", note: "x4" },
      { id: crypto.randomUUID(), name: "Second medication", frequency: "وقت الدواء الثاني", note: "لمدة اسبوع" },
      { id: crypto.randomUUID(), name: "Third medication", frequency: "وقت الدواء الثالث", note: "" },
      { id: crypto.randomUUID(), name: "Forth medication", frequency: "وقت الدواء الرابع", note: "" },
    ],
  };
}

export const sampleVisit: PrintVisit = {
  id: "00000000-0000-4000-8000-000000000001",
  heartRate: 88,
  temperature: 37.5,
  bloodSugar: 100,
  spo2: 100,
  bloodPressureSystolic: 120,
  bloodPressureDiastolic: 80,
  weight: 76,
  height: 180,
  diagnosesNames: ["One", "Two", "Three"],
  returnDate: "",
};

export const samplePatient: PrintPatient = {
  id: "00000000-0000-4000-8000-000000000002",
  fullName: "محمد علي حسن",
  gender: "Male",
  birthDate: "1999-01-10",
  phoneNumber: "+9647700000000",
  fileCode: "",
  address: "",
  maritalStatus: "NotSpecified",
  job: "",
  bloodType: "NotSpecified",
  isSmoker: "NotSpecified",
  isAlcoholic: "NotSpecified",
  isPregnant: "NotSpecified",
  isBreastfeeding: "NotSpecified",
  hadIvf: "NotSpecified",
  hadIui: "NotSpecified",
  babyFeedingMethod: "NotSpecified",
  babyBirthMethod: "NotSpecified",
};
