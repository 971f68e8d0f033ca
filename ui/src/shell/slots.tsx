/**
 * Places in the frame that belong to other parts of the interface (the visit session, the secretary
 * link, prescribing, backup). Each stands empty until its part is built; the frame already gives it
 * its place and its inputs.
 */
import { Badge, Group } from "@mantine/core";
import { useAtomValue } from "jotai";
import { settingsAtom } from "../atoms";
import { calcBmi } from "../utils/medical";
import type { Visit } from "../bindings";

export type HeaderButtonProps = { iconSize: number; tooltipOffset: number };

export function PreviousVisits() {
  return null;
}

/** A patient's past visits (the patient page's history box). */
export function VisitsHistory(_: { visits: Visit[] }) {
  return null;
}

export function SessionControl(_: HeaderButtonProps) {
  return null;
}

export function TodayVisitsPopover(_: HeaderButtonProps) {
  return null;
}

export { Instructions } from "../pages/prescribing/InstructionsMenu";

export { Backup } from "../pages/backup/Backup";

export function Spotlight() {
  return null;
}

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

function StripValue({ label, value }: { label: string; value: string }) {
  return (
    <Badge variant="light" color="gray" size="lg" tt="none">
      {`${label} ${value}`}
    </Badge>
  );
}

/** The session's vital-signs strip (read-only stand-in until the visit sessions build theirs). */
export function VitalSigns({ visit }: { visit: VisitMeasurements; readOnly?: boolean }) {
  const { showVitalSigns } = useAtomValue(settingsAtom);
  if (!showVitalSigns) return null;
  return (
    <Group gap="xs" justify="center" data-testid="vital-signs">
      <StripValue label="HR" value={String(visit.heartRate)} />
      <StripValue label="T" value={visit.temperature.toFixed(1)} />
      <StripValue label="BP" value={`${visit.bloodPressureSystolic} / ${visit.bloodPressureDiastolic}`} />
      <StripValue label="BS" value={String(visit.bloodSugar)} />
      <StripValue label="SpO2" value={String(visit.spo2)} />
    </Group>
  );
}

/** The session's body-measurement strip (read-only stand-in until the visit sessions build theirs). */
export function BodyMeasurement({ visit }: { visit: VisitMeasurements; readOnly?: boolean }) {
  const { showBodyMeasurements } = useAtomValue(settingsAtom);
  if (!showBodyMeasurements) return null;
  return (
    <Group gap="xs" justify="center" data-testid="body-measurement">
      <StripValue label="W" value={`${visit.weight} kg`} />
      <StripValue label="H" value={`${visit.height} cm`} />
      <StripValue label="BMI" value={calcBmi(visit.weight, visit.height).toFixed(1)} />
    </Group>
  );
}
