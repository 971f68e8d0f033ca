import { ActionIcon, Box, Button, Group, Loader, Popover, ScrollArea, Stack, Text, Tooltip } from "@mantine/core";
import {
  IconAlertCircle,
  IconBroadcast,
  IconChecks,
  IconDeviceLaptop,
  IconDeviceMobile,
  IconPlugConnected,
  IconPlugConnectedX,
  IconQrcode,
  IconWifiOff,
  IconX,
  type Icon,
} from "@tabler/icons-react";
import { useAtomValue, useSetAtom } from "jotai";
import { QRCodeSVG } from "qrcode.react";
import { useEffect, useState } from "react";
import { appDataAtom, discoveringStatusAtom, popoverOpenedAtom } from "../../atoms";
import { commands, type ConnStatusEnum } from "../../shell/backend";
import { CollapsibleContent } from "../../components/CollapsibleContent";
import { useTranslation } from "../../i18n";
import { stationSettings } from "../../utils";
import { isSecretaryConnected } from "../session/sessionLogic";

type ButtonLook = { color: string; icon: Icon; tooltip: string };

/** The header button's look by link status. */
export function connectionButtonLook(status: ConnStatusEnum): ButtonLook {
  switch (status) {
    case "NoNetwork":
      return { color: "red", icon: IconWifiOff, tooltip: "connectionWifiOff" };
    case "Disconnected":
      return { color: "yellow", icon: IconPlugConnectedX, tooltip: "disconnected" };
    case "Connected":
      return { color: "green", icon: IconChecks, tooltip: "connected" };
    case "Incompatible":
      return { color: "yellow", icon: IconAlertCircle, tooltip: "connected" };
  }
}

/** The popover's heading by link status: its icon, title and help keys. */
export function connectionHeading(status: ConnStatusEnum): { icon: Icon; title: string; helper: string } {
  switch (status) {
    case "NoNetwork":
      return { icon: IconWifiOff, title: "noNetworkTitle", helper: "noNetworkHelper" };
    case "Disconnected":
      return { icon: IconPlugConnectedX, title: "disconnectedTitle", helper: "disconnectedHelper" };
    case "Incompatible":
      return { icon: IconAlertCircle, title: "incompatibleTitle", helper: "incompatibleHelper" };
    case "Connected":
      return { icon: IconPlugConnected, title: "connectedTitle", helper: "connectedHelper" };
  }
}

function Bar({ color, side }: { color: string; side: string }) {
  return <Box h={6} style={{ flex: 1, borderRadius: 3 }} bg={`${color}.6`} data-testid={`link-bar-${side}`} data-color={color} />;
}

/** This station, the network, the link mark and the secretary station's device, left to right. */
function LinkPicture({ status }: { status: ConnStatusEnum }) {
  const mark =
    status === "Connected" ? (
      <IconChecks color="var(--mantine-color-green-6)" data-testid="link-mark" data-mark="connected" />
    ) : status === "Incompatible" ? (
      <IconAlertCircle color="var(--mantine-color-yellow-6)" data-testid="link-mark" data-mark="incompatible" />
    ) : (
      <IconX color="var(--mantine-color-red-6)" data-testid="link-mark" data-mark="none" />
    );
  return (
    <Group wrap="nowrap" gap="xs" dir="ltr">
      <IconDeviceLaptop size={48} stroke={1.2} />
      <Bar side="network" color={status === "NoNetwork" ? "red" : "green"} />
      {mark}
      <Bar side="secretary" color={isSecretaryConnected(status) ? "green" : "red"} />
      <IconDeviceMobile size={48} stroke={1.2} />
    </Group>
  );
}

/** The secretary link's header control: its status, discovery and this station's address as a QR code. */
export function Connection({ iconSize }: { iconSize: number }) {
  const t = useTranslation();
  const { connStatus, localIp } = useAtomValue(appDataAtom);
  const discovering = useAtomValue(discoveringStatusAtom) === "Active";
  const popoverOpened = useAtomValue(popoverOpenedAtom);
  const setPopoverOpened = useSetAtom(popoverOpenedAtom);
  const [opened, setOpened] = useState(false);
  const [qrOpened, setQrOpened] = useState(false);
  useEffect(() => setPopoverOpened(opened), [opened, setPopoverOpened]);

  const look = connectionButtonLook(connStatus);
  const heading = connectionHeading(connStatus);
  const disconnected = connStatus === "Disconnected";
  const unlinked = disconnected || connStatus === "NoNetwork";
  const HeadingIcon = heading.icon;
  const ButtonIcon = look.icon;

  return (
    <Popover opened={opened} onChange={setOpened} width={500} position="bottom-end" styles={{ dropdown: { border: "1px solid var(--mantine-color-gray-4)" } }}>
      <Popover.Target>
        <Tooltip label={t(look.tooltip)} withArrow offset={12} disabled={popoverOpened}>
          <ActionIcon
            size={iconSize}
            variant="light"
            color={look.color}
            aria-label={t(look.tooltip)}
            data-testid="connection-status"
            data-status={connStatus}
            onClick={() => setOpened((value) => !value)}
          >
            {disconnected && discovering ? <Loader size={20} color={look.color} /> : <ButtonIcon size={22} />}
          </ActionIcon>
        </Tooltip>
      </Popover.Target>
      <Popover.Dropdown data-testid="connection-popover">
        <ScrollArea.Autosize mah="min(750px, calc(100vh - 90px))" scrollbars="y" offsetScrollbars>
          <Box px={6}>
          <Stack gap="md">
            <Group wrap="nowrap">
              <HeadingIcon size={36} />
              <div>
                <Text fw={600} data-testid="connection-title">
                  {t(heading.title)}
                </Text>
                <Text c="gray" size="sm">
                  {t(heading.helper)}
                </Text>
              </div>
            </Group>
            <LinkPicture status={connStatus} />
            {unlinked && (
              <>
                {!stationSettings().hasAccountId && (
                  <Text c="orange.8" size="sm" data-testid="connection-no-account">
                    {t("accountIdNotSet")}
                  </Text>
                )}
                <Button
                  variant="light"
                  color="orange"
                  leftSection={<IconBroadcast size={18} />}
                  loading={discovering}
                  disabled={!disconnected}
                  onClick={() => commands.discoverSecretary().catch(() => undefined)}
                  data-testid="discover-secretary"
                >
                  {t("discoverSecretary")}
                </Button>
                <CollapsibleContent
                  label={t("qrCode")}
                  icon={<IconQrcode size={18} />}
                  opened={qrOpened && disconnected}
                  setOpened={setQrOpened}
                  disabled={!disconnected}
                >
                  <Stack gap="sm">
                    <Text c="gray" ta="center" size="sm">
                      {t("askSecretaryToScanQrCode")}
                    </Text>
                    <QRCodeSVG
                      value={localIp}
                      level="L"
                      marginSize={0}
                      bgColor="#ffffff"
                      fgColor="#000000"
                      style={{ width: "100%", height: 250 }}
                      data-testid="connection-qr"
                      data-value={localIp}
                    />
                  </Stack>
                </CollapsibleContent>
              </>
            )}
          </Stack>
          </Box>
        </ScrollArea.Autosize>
      </Popover.Dropdown>
    </Popover>
  );
}
