import { Group } from "@mantine/core";
import { IconDeviceLaptop, IconMessage, IconPlug } from "@tabler/icons-react";
import { useAtomValue, useSetAtom } from "jotai";
import { appDataAtom, chatOpenedAtom, socketAtom } from "../atoms";
import { useTranslation } from "../i18n";
import { FooterButton } from "./FooterButton";
import { useFrameSlots } from "./slots";
import { Update } from "./Update";

export function Footer() {
  const t = useTranslation();
  const { Backup } = useFrameSlots();
  const { localIp } = useAtomValue(appDataAtom);
  const socket = useAtomValue(socketAtom);
  const setChatOpened = useSetAtom(chatOpenedAtom);
  return (
    <Group justify="space-between" h="100%" wrap="nowrap">
      <Group gap="xs" wrap="nowrap">
        <FooterButton leftSection={<IconDeviceLaptop size={16} />} data-testid="local-ip">
          {localIp}
        </FooterButton>
        <FooterButton leftSection={<IconPlug size={16} />} data-testid="relay-status">
          {socket?.connected ? "Connected" : "Disconnected"}
        </FooterButton>
        <Backup />
        <Update />
      </Group>
      <Group me="md" wrap="nowrap">
        <FooterButton leftSection={<IconMessage size={16} />} onClick={() => setChatOpened(true)}>
          {t("chat")}
        </FooterButton>
      </Group>
    </Group>
  );
}
