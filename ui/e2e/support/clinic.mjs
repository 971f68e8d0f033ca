// A seeded clinic for screens that must show full lists: a patient with long names, many earlier
// visits, operations, a paper, an instruction sheet and the print settings' footer.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";

const ZERO_VITALS = { spo2: 0, heartRate: 0, temperature: 0, bloodSugar: 0, bloodPressureSystolic: 0, bloodPressureDiastolic: 0, weight: 0, height: 0 };

/** What a doctor measures on an ordinary visit: numbers as wide as the strips meet every day. */
export const REALISTIC_VITALS = { heartRate: 88, temperature: 37.4, bloodPressureSystolic: 130, bloodPressureDiastolic: 85, bloodSugar: 112, spo2: 97 };

/** A patient record with every field as the form would send it, `fields` laid over it. */
export function patientRecord(fields) {
  return {
    id: randomUUID(),
    fileCode: "",
    fullName: "",
    birthDate: "",
    phoneNumber: "",
    gender: "NotSpecified",
    address: "",
    maritalStatus: "NotSpecified",
    job: "",
    weight: 0,
    height: 0,
    numberChildren: 0,
    numberPregnancies: 0,
    numberMiscarriages: 0,
    isSmoker: "NotSpecified",
    isAlcoholic: "NotSpecified",
    isPregnant: "NotSpecified",
    isBreastfeeding: "NotSpecified",
    hadIvf: "NotSpecified",
    hadIui: "NotSpecified",
    babyFeedingMethod: "NotSpecified",
    babyBirthMethod: "NotSpecified",
    bloodType: "NotSpecified",
    allergiesNames: [],
    illnessesNames: [],
    surgeriesNames: [],
    drugsNames: [],
    createdAt: null,
    ...fields,
  };
}

async function ok(session, command, args) {
  const { status, body } = await session.invoke(command, args);
  assert.equal(status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

/** Opens a visit of `patientId` as the active session, with `vitals` measured; returns its id. */
export async function openVisit(session, patientId, price, vitals = {}) {
  const id = randomUUID();
  await ok(session, "visits_create", { data: { id, patientId, price, ...ZERO_VITALS, ...vitals } });
  return id;
}

/**
 * Stores `patient` and gives it `earlier` finished visits, each with diagnoses, a prescription and
 * `vitals`; then opens one more as the active session unless `openLast` is false. Returns that
 * visit's id.
 */
export async function seedVisits(session, patient, { earlier, price, diagnoses, medications, vitals = {}, openLast = true }) {
  await ok(session, "patients_create", { data: patient, openSession: false });
  for (let index = 0; index < earlier; index += 1) {
    const id = await openVisit(session, patient.id, price, vitals);
    await ok(session, "visits_set_diagnoses", { id, diagnosesNames: diagnoses });
    await ok(session, "visits_set_medications", { id, medications: medications.map((line) => ({ id: randomUUID(), ...line })) });
    await ok(session, "visits_close_session", { id });
  }
  return openLast ? openVisit(session, patient.id, price, vitals) : null;
}

export { ok };
