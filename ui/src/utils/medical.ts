/** Body-mass index from kilograms and centimetres; 0 when it is not a number. */
export function calcBmi(weight: number, height: number): number {
  const metres = height / 100;
  const bmi = weight / (metres * metres);
  return Number.isNaN(bmi) ? 0 : bmi;
}
