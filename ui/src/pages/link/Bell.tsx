import { ActionIcon, Tooltip } from "@mantine/core";
import { IconBell } from "@tabler/icons-react";
import { useAtomValue } from "jotai";
import { appDataAtom, popoverOpenedAtom } from "../../atoms";
import { commands } from "../../shell/backend";
import { useTranslation } from "../../i18n";
import { useNotifications } from "../../utils";
import { isSecretaryConnected } from "../session/sessionLogic";

/** Rings the secretary station; usable only while it is linked. */
export function Bell({ iconSize, tooltipOffset }: { iconSize: number; tooltipOffset: number }) {
  const t = useTranslation();
  const notify = useNotifications();
  const { connStatus } = useAtomValue(appDataAtom);
  const popoverOpened = useAtomValue(popoverOpenedAtom);
  const enabled = isSecretaryConnected(connStatus);
  const ring = () =>
    commands
      .ring()
      .then(() => notify.success(t("ringed")))
      .catch(() => undefined);
  return (
    <Tooltip label={t("secretaryOffline")} withArrow offset={tooltipOffset} disabled={enabled || popoverOpened}>
      {/* A disabled button takes no pointer events; its wrapper carries the hover. */}
      <div>
        <ActionIcon size={iconSize} variant="subtle-gray" disabled={!enabled} onClick={ring} aria-label={t("ring")} data-testid="ring-button">
          <IconBell size={22} />
        </ActionIcon>
      </div>
    </Tooltip>
  );
}
