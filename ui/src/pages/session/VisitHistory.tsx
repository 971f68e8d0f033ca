import {
  Accordion,
  ActionIcon,
  Badge,
  Box,
  Button,
  Divider,
  Group,
  Menu,
  Popover,
  ScrollArea,
  SegmentedControl,
  Stack,
  Table,
  Text,
  ThemeIcon,
  Title,
  Tooltip,
} from "@mantine/core";
import {
  IconCash,
  IconCheck,
  IconClipboardHeart,
  IconClock,
  IconCrosshair,
  IconList,
  IconPencil,
  IconPlayerPause,
  IconPlayerPlay,
  IconReportMedical,
  IconUsers,
} from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useAtom, useAtomValue, useSetAtom } from "jotai";
import dayjs from "dayjs";
import { useElementSize } from "@mantine/hooks";
import { useEffect, useState, type ReactElement } from "react";
import { useNavigate } from "react-router";
import { activeSessionAtom, appDataAtom, pendingAppointmentsAtom, popoverOpenedAtom, selectedVisitAtom, settingsAtom } from "../../atoms";
import type { Visit } from "../../bindings";
import { commands } from "../../shell/backend";
import { Prescription } from "../../components";
import { useTranslation } from "../../i18n";
import type { HeaderButtonProps } from "../../shell/slots";
import { calcAge } from "../../utils/calcAge";
import { getGenderIcon } from "../../utils/enums";
import { TestsModal } from "../patients/PapersView";
import { useOpenRefusal } from "./openRefusal";
import { inlinePreviousVisits, isSecretaryConnected, numberVisits, todayRange } from "./sessionLogic";
import { BodyMeasurement, VitalSigns } from "./ValueWidgets";

/** The header's buttons that switch the workspace between the current visit and the patient's earlier ones. */
export function PreviousVisits() {
  const t = useTranslation();
  const activeSession = useAtomValue(activeSessionAtom);
  const [selected, setSelected] = useAtom(selectedVisitAtom);
  const { ref, width } = useElementSize();

  // Each load of the active session brings the workspace back to the current visit.
  useEffect(() => {
    if (activeSession) setSelected(activeSession.session.id);
  }, [activeSession, setSelected]);

  if (!activeSession) return <div ref={ref} />;
  const numbered = numberVisits(activeSession.visits);
  const fit = inlinePreviousVisits(numbered.length, width);
  const inline = fit.inline > 0 ? numbered.slice(-fit.inline) : [];
  const date = (visit: Visit) => dayjs(visit.datetime).locale("en").format("YYYY-MM-DD ddd");
  const variant = (id: string) => (id === selected ? "filled" : "dark-gray");
  return (
    <Group ref={ref} gap="xs" wrap="nowrap" data-testid="previous-visits">
      {fit.menu && (
        <Menu>
          <Menu.Target>
            <Tooltip label={t("allPreviousVisits")} position="bottom" withArrow>
              <ActionIcon size="lg" variant="dark-gray" fw={700} aria-label={t("allPreviousVisits")}>
                <IconList size={20} />
              </ActionIcon>
            </Tooltip>
          </Menu.Target>
          <Menu.Dropdown>
            {numbered.map(({ visit, number }) => (
              <Menu.Item key={visit.id} leftSection={<Text fw={500}>{number}</Text>} onClick={() => setSelected(visit.id)}>
                {date(visit)}
              </Menu.Item>
            ))}
          </Menu.Dropdown>
        </Menu>
      )}
      <ActionIcon.Group>
        {inline.map(({ visit, number }) => (
          <Tooltip key={visit.id} label={date(visit)} position="bottom" withArrow>
            <ActionIcon size="lg" fw={700} variant={variant(visit.id)} data-testid="previous-visit" data-selected={visit.id === selected} onClick={() => setSelected(visit.id)}>
              {number}
            </ActionIcon>
          </Tooltip>
        ))}
        <Tooltip label={t("currentVisit")} position="bottom" withArrow>
          <ActionIcon
            size="lg"
            variant={variant(activeSession.session.id)}
            aria-label={t("currentVisit")}
            data-testid="current-visit"
            data-selected={activeSession.session.id === selected}
            onClick={() => setSelected(activeSession.session.id)}
          >
            <Heartbeat />
          </ActionIcon>
        </Tooltip>
      </ActionIcon.Group>
    </Group>
  );
}

/** A white heartbeat trace drawn and erased in a loop. */
function Heartbeat() {
  return (
    <svg width="75%" height="75%" viewBox="0 0 32 32" fill="none" stroke="white" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
      <path d="M2 17h6l3-7 5 14 4-10 2 3h8" pathLength={100} strokeDasharray="100" strokeDashoffset="100">
        <animate attributeName="stroke-dashoffset" values="100;0;-100" dur="1.33s" repeatCount="indefinite" />
      </path>
    </svg>
  );
}

const FRAME = { padding: "0.25rem", borderRadius: "var(--mantine-radius-default)", background: "var(--mantine-color-gray-1)", border: "1px solid var(--mantine-color-gray-2)" };

/** A patient's visits, each with its vitals, prescription and papers. */
export function VisitsHistory({ visits }: { visits: Visit[] }) {
  const t = useTranslation();
  const { showBodyMeasurements } = useAtomValue(settingsAtom);
  const [papers, setPapers] = useState<Visit["papers"] | null>(null);
  if (visits.length === 0) {
    return (
      <Text c="gray" ta="center">
        {t("noVisits")}
      </Text>
    );
  }
  return (
    <>
      <Accordion variant="contained" data-testid="visits-history">
        {visits.map((visit) => (
          <Accordion.Item key={visit.id} value={visit.id} data-testid="history-visit">
            <Accordion.Control>
              <Group justify="space-between" wrap="nowrap">
                <Group gap={6}>
                  <Badge variant="dot">{dayjs(visit.datetime).format("YYYY-MM-DD")}</Badge>
                  <Text c="gray">•</Text>
                  {visit.diagnosesNames.map((name) => (
                    <Badge key={name} variant="light" color="blue" tt="none" className="cell-wrap" dir="auto">
                      {name}
                    </Badge>
                  ))}
                </Group>
                <Badge variant="light" color={visit.papers.length > 0 ? "indigo" : "gray"} tt="none" className="badge-whole">
                  {t("testPaperCount", String(visit.papers.length))}
                </Badge>
              </Group>
            </Accordion.Control>
            <Accordion.Panel>
              <Stack gap={4}>
                <Group gap="xs" style={FRAME}>
                  <IconClipboardHeart size={20} />
                  <VitalSigns visit={visit} readOnly />
                </Group>
                {showBodyMeasurements && (
                  <Group gap="xs" style={FRAME}>
                    <IconCrosshair size={20} />
                    <BodyMeasurement session={visit} readOnly />
                  </Group>
                )}
                <Box style={FRAME}>
                  <Prescription note={visit.diagnosesNote} prescription={{ note: visit.prescriptionNote, medications: visit.medications }} />
                </Box>
                <Button
                  variant="default"
                  leftSection={<IconReportMedical size={18} />}
                  style={{ background: "var(--mantine-color-gray-1)", borderColor: "var(--mantine-color-gray-2)" }}
                  onClick={() => setPapers(visit.papers)}
                  disabled={visit.papers.length === 0}
                >
                  {visit.papers.length > 0 ? t("paperCountFull", String(visit.papers.length)) : t("noTests")}
                </Button>
              </Stack>
            </Accordion.Panel>
          </Accordion.Item>
        ))}
      </Accordion>
      <TestsModal papers={papers ?? []} opened={papers !== null} onClose={() => setPapers(null)} selected={0} />
    </>
  );
}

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
                <Table.Td style={{ overflowWrap: "anywhere" }}>{visit.patientName}</Table.Td>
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
