/**
 * Places in the frame that belong to other parts of the interface (the visit session, the secretary
 * link, prescribing, backup). Each stands empty until its part is built; the frame already gives it
 * its place and its inputs.
 */
import { ActionIcon, Tooltip } from "@mantine/core";
import { IconPlugConnected, IconPlugConnectedX, IconWifiOff } from "@tabler/icons-react";
import { useAtomValue } from "jotai";
import { appDataAtom, popoverOpenedAtom } from "../atoms";
import { useTranslation } from "../i18n";
import type { ConnStatusEnum } from "./backend";

export type HeaderButtonProps = { iconSize: number; tooltipOffset: number };

export function Bell(_: HeaderButtonProps) {
  return null;
}

export { Instructions } from "../pages/prescribing/InstructionsMenu";

export { PreviousVisits, VisitsHistory, TodayVisitsPopover } from "../pages/session/VisitHistory";
export { SessionControl, Spotlight } from "../pages/session/Workspace";
export { VitalSigns, BodyMeasurement } from "../pages/session/ValueWidgets";

export { Backup } from "../pages/backup/Backup";

export function Chat() {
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
