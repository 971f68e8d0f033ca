import type { VisitMeasurements } from "../medical";

/** What a print request carries; every part is optional. */

export type PrintPatient = { fullName: string; gender: string; birthDate?: string | null; [field: string]: unknown };

export type PrescriptionItem = { id: string; name: string; frequency: string; note: string };
export type PrintPrescription = { note: string; medications: PrescriptionItem[] };

export type PrintRequestedTests = { note: string; tests: string[] };

/** The fields of a visit (the session record) that the prescription print shows. */
export type PrintVisit = VisitMeasurements & {
  id: string;
  diagnosesNames: string[];
  returnDate?: string | null;
  [field: string]: unknown;
};

export type TextDirection = "ltr" | "rtl";

export type PrintRequest = {
  /** Direction of the report's body; "ltr" when not given. */
  dir?: TextDirection;
  visit?: PrintVisit;
  /** HTML. */
  report?: string;
  patient?: PrintPatient;
  prescription?: PrintPrescription;
  /** HTML. */
  instructions?: string;
  requestedTests?: PrintRequestedTests;
};
