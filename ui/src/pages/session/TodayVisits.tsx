import { ActionIcon, Badge, Divider, Group, Popover, ScrollArea, SegmentedControl, Stack, Table, Text, ThemeIcon, Title, Tooltip } from "@mantine/core";
import { IconCash, IconCheck, IconClock, IconPencil, IconPlayerPause, IconPlayerPlay, IconUsers } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useAtomValue, useSetAtom } from "jotai";
import { useEffect, useState, type ReactElement } from "react";
import { useNavigate } from "react-router";
import { appDataAtom, pendingAppointmentsAtom, popoverOpenedAtom } from "../../atoms";
import { commands } from "../../shell/backend";
import { useTranslation } from "../../i18n";
import type { HeaderButtonProps } from "../../shell/slots";
import { calcAge } from "../../utils/calcAge";
import { getGenderIcon } from "../../utils/enums";
import { useOpenRefusal } from "./openRefusal";
import { isSecretaryConnected, todayRange } from "./sessionLogic";

export type TodayVisitRow = {
  id: string;
  patientName: string;
  patientBirthDate: string;
  patientGender: string;
  price: number;
  onPlay: () => void;
};

export function TodayVisitsTable({
  visits,
  readOnly = false,
  showAmount = false,
  amountMessage = "",
  icon = <IconPlayerPlay size={20} />,
}: {
  visits: TodayVisitRow[];
  readOnly?: boolean;
  showAmount?: boolean;
  amountMessage?: string;
  icon?: ReactElement;
}) {
  const t = useTranslation();
  if (visits.length === 0) {
    return (
      <Text c="gray.6" ta="center" mt="md">
        {t("noVisits")}
      </Text>
    );
  }
  const total = visits.reduce((sum, visit) => sum + visit.price, 0);
  return (
    <>
      <ScrollArea.Autosize mah="40vh">
        <Table data-testid="today-visits-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th w="5%" />
              <Table.Th w="45%" />
              <Table.Th w="25%" />
              <Table.Th w="20%" />
              <Table.Th w="5%" />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {visits.map((visit) => (
              <Table.Tr key={visit.id} data-testid="today-visit">
                <Table.Td>{getGenderIcon(visit.patientGender)}</Table.Td>
                {/* Long unbroken names wrap anywhere, so the row fits its panel and the age badge keeps its width. */}
                <Table.Td style={{ overflowWrap: "anywhere" }} dir="auto">
                  {visit.patientName}
                </Table.Td>
                <Table.Td>
                  <Badge variant="default" tt="none" style={{ overflow: "visible" }}>
                    {calcAge(t, visit.patientBirthDate)}
                  </Badge>
                </Table.Td>
                <Table.Td>
                  {visit.price === 0 ? (
                    <Badge size="sm" tt="none">
                      {t("free")}
                    </Badge>
                  ) : (
                    visit.price.toLocaleString()
                  )}
                </Table.Td>
                <Table.Td>
                  {!readOnly && (
                    <ActionIcon variant="subtle" color="gray" size="lg" aria-label={visit.patientName} data-testid="today-visit-play" onClick={visit.onPlay}>
                      {icon}
                    </ActionIcon>
                  )}
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ScrollArea.Autosize>
      {showAmount && (
        <>
          <Divider my="sm" />
          <Group>
            <ThemeIcon size={72} variant="light">
              <IconCash size={48} />
            </ThemeIcon>
            <div>
              <Title order={3} c="gray.8" data-testid="today-amount">
                {total.toLocaleString()}
              </Title>
              <Text c="gray.6">{amountMessage}</Text>
            </div>
          </Group>
        </>
      )}
    </>
  );
}

type Tab = "pending" | "paused" | "finished";

/** Today's board: appointments waiting at the secretary station, paused visits and finished visits. */
export function TodayVisitsPanel({ readOnly = false }: { readOnly?: boolean }) {
  const t = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const { connStatus } = useAtomValue(appDataAtom);
  const appointments = useAtomValue(pendingAppointmentsAtom);
  const [range] = useState(() => todayRange());
  const [tab, setTab] = useState<Tab>("pending");
  const { data } = useQuery({ queryKey: ["visitsTodayVisits", range], queryFn: () => commands.visitsTodayVisits(range) });
  const linked = isSecretaryConnected(connStatus);
  const pending = linked ? appointments : [];

  const refusal = useOpenRefusal();
  const reload = () => queryClient.invalidateQueries({ queryKey: ["visitsActiveSession"] });
  const open = useMutation({
    mutationFn: ({ id }: { id: string; leave: boolean }) => commands.visitsOpen(id),
    onSuccess: async (_, { leave }) => {
      await reload();
      if (leave) navigate("/");
    },
    onError: refusal,
  });
  const enter = useMutation({
    mutationFn: (appointmentId: string) => commands.visitsOpenFromSecretary(appointmentId),
    onSuccess: async () => {
      await reload();
      navigate("/");
    },
    onError: refusal,
  });

  const label = (icon: ReactElement, key: string, count: number) => (
    <Group gap={6} wrap="nowrap" justify="center">
      {icon}
      <span>{`${t(key)} (${count})`}</span>
    </Group>
  );

  let table: ReactElement | null = null;
  if (data) {
    if (tab === "pending") {
      table = (
        <TodayVisitsTable
          readOnly={readOnly}
          visits={pending.map((appointment) => ({
            id: appointment.id,
            patientName: appointment.patient.fullName,
            patientBirthDate: appointment.patient.birthDate,
            patientGender: appointment.patient.gender,
            price: appointment.price,
            onPlay: () => enter.mutate(appointment.id),
          }))}
        />
      );
    } else {
      const finished = tab === "finished";
      table = (
        <TodayVisitsTable
          readOnly={readOnly}
          showAmount={finished}
          amountMessage={finished ? t("fromCompletedVisits") : ""}
          icon={finished ? <IconPencil size={20} /> : undefined}
          visits={(finished ? data.finished : data.paused).map((visit) => ({
            id: visit.id,
            patientName: visit.patientFullName,
            patientBirthDate: visit.patientBirthDate,
            patientGender: visit.patientGender,
            price: visit.price,
            onPlay: () => open.mutate({ id: visit.id, leave: !finished }),
          }))}
        />
      );
    }
  }

  return (
    <Stack gap="xs" data-testid="today-visits-panel">
      <SegmentedControl
        fullWidth
        value={tab}
        onChange={(value) => setTab(value as Tab)}
        data={[
          { value: "pending", label: label(<IconClock size={16} />, "pending", pending.length) },
          { value: "paused", label: label(<IconPlayerPause size={16} />, "paused", data?.paused.length ?? 0) },
          { value: "finished", label: label(<IconCheck size={16} />, "finished", data?.finished.length ?? 0) },
        ]}
      />
      {table}
    </Stack>
  );
}

/** Today's board from the header, without play buttons. */
export function TodayVisitsPopover({ iconSize, tooltipOffset }: HeaderButtonProps) {
  const t = useTranslation();
  const popoverOpened = useAtomValue(popoverOpenedAtom);
  const setOpenedAtom = useSetAtom(popoverOpenedAtom);
  const [opened, setOpened] = useState(false);
  useEffect(() => setOpenedAtom(opened), [opened, setOpenedAtom]);
  return (
    <Popover
      opened={opened}
      onChange={setOpened}
      width="31.25rem"
      position="bottom-start"
      offset={{ mainAxis: 8, crossAxis: -8 }}
      styles={{ dropdown: { border: "1px solid var(--mantine-color-gray-3)" } }}
    >
      <Popover.Target>
        <Tooltip label={t("todayVisits")} withArrow offset={tooltipOffset} disabled={popoverOpened}>
          <ActionIcon size={iconSize} variant="dark-gray" aria-label={t("todayVisits")} data-testid="today-visits-button" onClick={() => setOpened((value) => !value)}>
            <IconUsers size={22} />
          </ActionIcon>
        </Tooltip>
      </Popover.Target>
      <Popover.Dropdown>
        <TodayVisitsPanel readOnly />
      </Popover.Dropdown>
    </Popover>
  );
}
