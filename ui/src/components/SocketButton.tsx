import { ActionIcon, Loader, Tooltip } from "@mantine/core";
import { IconCheck, IconSend, IconX } from "@tabler/icons-react";
import type { ReactNode } from "react";
import { useTranslation } from "../i18n";

export type SocketState = "PendingSent" | "Loading" | "Succeed" | "Failed";

/** `withTooltip` false leaves the hover text to a tooltip that wraps the button, so that only one shows. */
export type SocketButtonProps = { state: string; onClick: () => void; disabled?: boolean; withTooltip?: boolean };

/** How each state of the exchange looks: its tooltip, colour and icon; only a send not yet answered can be disabled. */
function looks(state: string): { label: string; color: string; icon: ReactNode; mayDisable: boolean } | null {
  switch (state) {
    case "PendingSent":
      return { label: "sendToDoctor", color: "gray", icon: <IconSend size={18} />, mayDisable: true };
    case "Loading":
      return { label: "sendToDoctor", color: "gray", icon: <Loader size={16} color="gray" />, mayDisable: true };
    case "Succeed":
      return { label: "sendToDoctorSucceed", color: "green", icon: <IconCheck size={18} />, mayDisable: false };
    case "Failed":
      return { label: "sendToDoctorFailed", color: "red", icon: <IconX size={18} />, mayDisable: false };
    default:
      return null;
  }
}

/** The send button of a relay exchange, drawn by the exchange's state. */
export function SocketButton({ state, onClick, disabled = false, withTooltip = true }: SocketButtonProps) {
  const t = useTranslation();
  const look = looks(state);
  if (!look) return <></>;
  return (
    <Tooltip label={t(look.label)} withArrow disabled={!withTooltip}>
      <ActionIcon variant="subtle" color={look.color} disabled={look.mayDisable ? disabled : undefined} onClick={onClick} data-state={state}>
        {look.icon}
      </ActionIcon>
    </Tooltip>
  );
}
