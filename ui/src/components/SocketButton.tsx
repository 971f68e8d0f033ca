import { ActionIcon, Loader, Tooltip } from "@mantine/core";
import { IconCheck, IconSend, IconX } from "@tabler/icons-react";
import { useTranslation } from "../i18n";

export type SocketState = "PendingSent" | "Loading" | "Succeed" | "Failed";

export type SocketButtonProps = { state: string; onClick: () => void; disabled?: boolean };

/** The send button of a relay exchange, drawn by the exchange's state. */
export function SocketButton({ state, onClick, disabled = false }: SocketButtonProps) {
  const t = useTranslation();
  switch (state) {
    case "PendingSent":
    case "Loading":
      return (
        <Tooltip label={t("sendToDoctor")} withArrow>
          <ActionIcon variant="subtle" color="gray" disabled={disabled} onClick={onClick} data-state={state}>
            {state === "Loading" ? <Loader size={16} color="gray" /> : <IconSend size={18} />}
          </ActionIcon>
        </Tooltip>
      );
    case "Succeed":
      return (
        <Tooltip label={t("sendToDoctorSucceed")} withArrow>
          <ActionIcon variant="subtle" color="green" onClick={onClick} data-state={state}>
            <IconCheck size={18} />
          </ActionIcon>
        </Tooltip>
      );
    case "Failed":
      return (
        <Tooltip label={t("sendToDoctorFailed")} withArrow>
          <ActionIcon variant="subtle" color="red" onClick={onClick} data-state={state}>
            <IconX size={18} />
          </ActionIcon>
        </Tooltip>
      );
    default:
      return <></>;
  }
}
