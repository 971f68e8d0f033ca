import {
  ActionIcon,
  Box,
  Button,
  Center,
  Container,
  Group,
  Loader,
  Modal,
  Paper,
  ScrollArea,
  Stack,
  Text,
  TextInput,
  ThemeIcon,
  Title,
  Tooltip,
  UnstyledButton,
} from "@mantine/core";
import { useHotkeys } from "@mantine/hooks";
import { IconChecks, IconLock, IconPlayerPause, IconPlus, IconSearch, IconStethoscope, IconTrash } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { atom, useAtom, useAtomValue, useSetAtom } from "jotai";
import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { activeSessionAtom, selectedVisitAtom, settingsAtom } from "../../atoms";
import type { PatientMini } from "../../bindings";
import { commands } from "../../shell/backend";
import { useTranslation } from "../../i18n";
import type { HeaderButtonProps } from "../../shell/slots";
import { Shell } from "../../shell/Shell";
import { getGenderIcon } from "../../utils/enums";
import { formatPhoneNumber } from "../../utils/phone";
import { useNotifications } from "../../utils/hooks";
import { PatientInfoView } from "../patients/PatientInfoView";
import { ComplaintsView, DiagnosesView, ExaminationView, ReviewOfSystemsView, TestsView } from "./ListWidgets";
import { PrescriptionView } from "./PrescriptionView";
import { useOpenRefusal } from "./openRefusal";
import { givenName, newVisit } from "./sessionLogic";
import { BodyMeasurement } from "./BodyMeasurement";
import { EyesightExaminationView } from "./EyesightExamination";
import { PriceView } from "./PriceView";
import { ReportView } from "./ReportView";
import { VitalSigns } from "./VitalSigns";
import nameClasses from "./SessionPatientName.module.css";
import { TodayVisitsPanel } from "./TodayVisits";

/** Whether the patient search that opens a session is shown. */
export const spotlightOpenedAtom = atom(false);

/** Enter (outside text fields) opens the patient search. */
function NoActiveSessionView() {
  const t = useTranslation();
  const setSpotlight = useSetAtom(spotlightOpenedAtom);
  useHotkeys([["Enter", () => setSpotlight(true)]]);
  return (
    <Container size="xs" data-testid="no-active-session">
      <Paper withBorder p="sm">
        <Stack gap="xl">
          <Group wrap="nowrap">
            <ThemeIcon size={128} radius="md" variant="light">
              <IconStethoscope size={112} />
            </ThemeIcon>
            <div>
              <Title order={2} c="gray.8">
                {t("noActiveSession")}
              </Title>
              <Text c="gray">{t("noActiveSessionDesc")}</Text>
            </div>
          </Group>
          <TodayVisitsPanel />
        </Stack>
      </Paper>
    </Container>
  );
}

/** The home route: the session workspace, or an invitation to take the next patient. */
export function HomePage() {
  const activeSession = useAtomValue(activeSessionAtom);
  const selected = useAtomValue(selectedVisitAtom);
  const bottom = useRef<HTMLDivElement>(null);
  const [locked, setLocked] = useState(true);
  const { data: session } = useQuery({
    queryKey: ["visitsGetSession", selected],
    queryFn: () => commands.visitsGetSession(selected),
    enabled: Boolean(activeSession && selected),
    gcTime: 0,
  });

  // Only the visit being worked on opens unlocked; a new record of the shown visit applies the rule again.
  useEffect(() => {
    if (session) setLocked(session.status !== "Checking");
  }, [session]);
  useHotkeys([["r", () => setLocked(session?.status !== "Checking")]]);

  if (!activeSession) {
    return (
      <Shell>
        <NoActiveSessionView />
      </Shell>
    );
  }
  // The shown visit is the current one or an earlier one of the same patient, never a stale one.
  const belongs = session && (session.id === activeSession.session.id || activeSession.visits.some((visit) => visit.id === session.id));
  if (!session || !belongs) {
    return (
      <Shell aside={<div />}>
        <Center h="50vh">
          <Loader type="bars" size={64} />
        </Center>
      </Shell>
    );
  }
  const { patient, visits } = activeSession;
  return (
    <Shell aside={<PatientInfoView type="Diagnoses" patient={patient} />}>
      <Stack gap="xs" key={session.id} data-testid="workspace" data-visit={session.id} data-locked={locked}>
        <Group justify="space-between">
          <Group gap="xs">
            <VitalSigns visit={session} readOnly={locked} />
            <BodyMeasurement session={session} />
          </Group>
          <Group gap={8}>
            <ActionIcon
              size={40}
              variant={locked ? "filled" : "light"}
              color={locked ? "blue" : "gray"}
              aria-label="lock"
              data-testid="lock-toggle"
              onClick={() => setLocked((value) => !value)}
            >
              <IconLock size={20} />
            </ActionIcon>
            <PriceView session={session} iconSize={38} />
            <ReportView session={session} patient={patient} iconSize={38} />
            <TestsView session={session} patient={patient} iconSize={38} />
            <ReviewOfSystemsView session={session} iconSize={38} />
          </Group>
        </Group>
        <ComplaintsView session={session} locked={locked} />
        <ExaminationView session={session} locked={locked} />
        <EyesightExaminationView session={session} locked={locked} />
        <DiagnosesView session={session} locked={locked} />
        <PrescriptionView
          session={session}
          patient={patient}
          visits={visits}
          locked={locked}
          onAdd={() => bottom.current?.scrollIntoView({ behavior: "instant", block: "center", inline: "center" })}
        />
        <div ref={bottom} />
      </Stack>
    </Shell>
  );
}

/** The session's control in the header: delete, pause and close, or open a new session. */
export function SessionControl({ iconSize, tooltipOffset }: HeaderButtonProps) {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const activeSession = useAtomValue(activeSessionAtom);
  const setSpotlight = useSetAtom(spotlightOpenedAtom);
  const id = activeSession?.session.id ?? "";
  const end = useMutation({
    mutationFn: (action: (id: string) => Promise<void>) => action(id),
    onSuccess: async () => {
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: ["visitsActiveSession"] }),
        queryClient.invalidateQueries({ queryKey: ["visitsGetSession"] }),
      ]);
      void commands.sendEmptySessionState().catch(() => undefined);
    },
  });

  if (!activeSession) {
    return (
      <Button size="md" variant="dark-gray" fullWidth onClick={() => setSpotlight(true)} data-testid="open-new-session">
        <Text fw={500} c="gray.3" ta="center">
          {t("openNewSession")}
        </Text>
      </Button>
    );
  }
  const button = (label: string, icon: React.ReactNode, action: (id: string) => Promise<void>, testId: string) => (
    <Tooltip label={label} withArrow offset={tooltipOffset}>
      <ActionIcon size={iconSize} variant="dark-gray" aria-label={label} data-testid={testId} disabled={end.isPending} onClick={() => end.mutate(action)}>
        {icon}
      </ActionIcon>
    </Tooltip>
  );
  return (
    <Group gap={8} wrap="nowrap" data-testid="session-control">
      {button(t("deleteVisit"), <IconTrash size={22} />, commands.visitsDeleteSession, "delete-session")}
      <SessionPatientName fullName={activeSession.patient.fullName} />
      {button(t("pause"), <IconPlayerPause size={22} />, commands.visitsPauseSession, "pause-session")}
      {button(t("close"), <IconChecks size={22} />, commands.visitsCloseSession, "close-session")}
    </Group>
  );
}

/**
 * The open patient's name on a label that ignores the pointer: at least the given name reads whole
 * in a narrow header; the whole name shows on hover and in the aside.
 */
function SessionPatientName({ fullName }: { fullName: string }) {
  const { given, rest } = givenName(fullName);
  return (
    <div className={nameClasses.holder} title={fullName}>
      <Button
        size="md"
        variant="dark-gray"
        fullWidth
        px="xs"
        classNames={{ label: nameClasses.label }}
        style={{ pointerEvents: "none" }}
        data-testid="session-patient"
      >
        <span className={nameClasses.lines}>
          <span className={nameClasses.least} aria-hidden dir="auto">
            {rest ? `${given} …` : given}
          </span>
          <span className={nameClasses.whole} dir="auto">
            {fullName}
          </span>
        </span>
      </Button>
    </div>
  );
}

const PAGE_ONE = 1;

/** The patient search that opens a session for the chosen patient. */
export function Spotlight() {
  const t = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const refusal = useOpenRefusal();
  const settings = useAtomValue(settingsAtom);
  const [opened, setOpened] = useAtom(spotlightOpenedAtom);
  const [search, setSearch] = useState("");
  const { data } = useQuery({ queryKey: ["patientsList", search], queryFn: () => commands.patientsList(PAGE_ONE, search, "full_name ASC") });

  const create = useMutation({
    mutationFn: (patient: PatientMini) => commands.visitsCreate(newVisit(patient.id, settings.defaultVisitPrice)),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: ["visitsActiveSession"] });
      notifications.success(t("sessionOpened"));
      if (location.pathname !== "/") navigate("/");
    },
    onError: refusal,
  });

  const close = () => setOpened(false);
  return (
    <Modal opened={opened} onClose={close} withCloseButton={false} size="lg" yOffset="10vh" padding={0}>
      <TextInput
        data-autofocus
        size="lg"
        variant="unstyled"
        px="sm"
        placeholder={t("openVisit")}
        leftSection={<IconSearch size={20} />}
        rightSectionWidth={100}
        rightSection={
          <Button
            size="xs"
            leftSection={<IconPlus size={14} />}
            onClick={() => {
              close();
              navigate("/patients/add?type=Diagnoses");
            }}
          >
            {t("add")}
          </Button>
        }
        value={search}
        onChange={(event) => setSearch(event.currentTarget.value)}
        data-testid="spotlight-search"
      />
      <ScrollArea.Autosize mah={350} type="scroll">
        <Stack gap={0} p={4}>
          {(data?.data ?? []).map((patient) => (
            <UnstyledButton
              key={patient.id}
              p="xs"
              data-testid="spotlight-patient"
              onClick={() => {
                close();
                create.mutate(patient);
              }}
            >
              <Group wrap="nowrap">
                {getGenderIcon(patient.gender, 24, true)}
                <Box miw={0}>
                  <Text dir="auto">{patient.fullName}</Text>
                  <Text size="xs" c="dimmed">
                    <span dir="ltr">{formatPhoneNumber(patient.phoneNumber)}</span>
                  </Text>
                </Box>
              </Group>
            </UnstyledButton>
          ))}
        </Stack>
      </ScrollArea.Autosize>
    </Modal>
  );
}
