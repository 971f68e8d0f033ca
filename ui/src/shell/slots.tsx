/**
 * Places in the frame that belong to other parts of the interface (the visit session, the secretary
 * link, prescribing, backup). Each stands empty until its part is built; the frame already gives it
 * its place and its inputs.
 */
import { ActionIcon, Badge, Group, Tooltip } from "@mantine/core";
import { IconPlugConnected, IconPlugConnectedX, IconWifiOff } from "@tabler/icons-react";
import { useAtomValue } from "jotai";
import { appDataAtom, popoverOpenedAtom, settingsAtom } from "../atoms";
import { useTranslation } from "../i18n";
import { calcBmi } from "../utils/medical";
import type { ConnStatusEnum } from "./backend";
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

export function Bell(_: HeaderButtonProps) {
  return null;
}

export function TodayVisitsPopover(_: HeaderButtonProps) {
  return null;
}

export { Instructions } from "../pages/prescribing/InstructionsMenu";

export { Backup } from "../pages/backup/Backup";

export function Chat() {
  return null;
}

export function Spotlight() {
  return null;
}

export { FrequenciesView } from "../pages/prescribing/FrequenciesView";

/** Relay result handling; nothing to do until the secretary link's relay client is built. */
export function useSocket(): void {}

function connectionTooltipKey(status: ConnStatusEnum): string {
  if (status === "NoNetwork") return "connectionWifiOff";
  if (status === "Disconnected") return "disconnected";
  return "connected";
}

/** The link state's icon with its tooltip; its panel comes with the secretary link. */
export function Connection({ iconSize }: { iconSize: number }) {
  const t = useTranslation();
  const { connStatus } = useAtomValue(appDataAtom);
  const popoverOpened = useAtomValue(popoverOpenedAtom);
  const Icon =
    connStatus === "NoNetwork" ? IconWifiOff : connStatus === "Disconnected" ? IconPlugConnectedX : IconPlugConnected;
  const label = t(connectionTooltipKey(connStatus));
  return (
    <Tooltip label={label} withArrow disabled={popoverOpened}>
      <ActionIcon
        size={iconSize}
        variant="dark-gray"
        aria-label={label}
        data-testid="connection-status"
        data-status={connStatus}
        c={connStatus === "Connected" || connStatus === "Incompatible" ? "green" : undefined}
      >
        <Icon size={22} />
      </ActionIcon>
    </Tooltip>
  );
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
