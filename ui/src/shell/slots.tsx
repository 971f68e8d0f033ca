/**
 * Places in the frame that belong to other parts of the interface (the visit session, the secretary
 * link, prescribing, backup). Each stands empty until its part is built; the frame already gives it
 * its place and its inputs.
 */

export type HeaderButtonProps = { iconSize: number; tooltipOffset: number };

export { Instructions } from "../pages/prescribing/InstructionsMenu";

export { PreviousVisits, VisitsHistory, TodayVisitsPopover } from "../pages/session/VisitHistory";
export { SessionControl, Spotlight } from "../pages/session/Workspace";
export { VitalSigns, BodyMeasurement } from "../pages/session/ValueWidgets";

export { Backup } from "../pages/backup/Backup";

export { FrequenciesView } from "../pages/prescribing/FrequenciesView";

export { Bell, Chat, Connection, useSocket } from "../pages/link";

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
