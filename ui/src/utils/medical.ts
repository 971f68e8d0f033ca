/** Body-mass index from kilograms and centimetres; 0 when it is not a number. */
export function calcBmi(weight: number, height: number): number {
  const metres = height / 100;
  const bmi = weight / (metres * metres);
  return Number.isNaN(bmi) ? 0 : bmi;
}

/** The vital signs and body measurements of a visit, as the session's strips show them. */
export type VisitMeasurements = {
  heartRate: number;
  temperature: number;
  bloodPressureSystolic: number;
  bloodPressureDiastolic: number;
  bloodSugar: number;
  spo2: number;
  weight: number;
  height: number;
};
