import { Badge, Box, Button, CloseButton, Divider, Grid, Group, SimpleGrid, Stack, ThemeIcon } from "@mantine/core";
import { DateInput } from "@mantine/dates";
import {
  IconCalendar,
  IconListCheck,
  IconMask,
  IconMicroscope,
  IconMinus,
  IconPlus,
  IconPrinter,
  IconReportMedical,
  IconStethoscope,
} from "@tabler/icons-react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import dayjs from "dayjs";
import type { ReactNode } from "react";
import { labConnectionIdAtom, settingsAtom } from "../../atoms";
import { commands, type Patient, type Session, type System } from "../../bindings";
import { MultiSelectCreatable, SelectList, SelectListCreatable, SocketButton } from "../../components";
import { useTranslation } from "../../i18n";
import { toRfc3339Format } from "../../utils/dates";
import { useCatalogNames } from "../../utils/useCatalogNames";
import { usePrint } from "../../utils/print/usePrint";
import { DiagnosesSection } from "./Microphone";
import { NoteField } from "./NoteField";
import { complaintsFromNames } from "./sessionLogic";
import { useRelaySend } from "./useRelaySend";
import { useSaved, type Saved } from "./useSaved";
import { WindowButton } from "./WindowButton";

function NameBadges({ names, icon }: { names: string[]; icon?: ReactNode }) {
  return (
    <>
      {names.map((name) => (
        <Badge key={name} size="sm" variant="white" color="gray" tt="none" leftSection={icon}>
          {/* The name reads as typed; its sign stays on the interface's side. */}
          <span dir="auto">{name}</span>
        </Badge>
      ))}
    </>
  );
}

/**
 * A creatable list of names stored when its picker loses focus; a name taken away with its pill's
 * button is stored at once, since the picker may never have had the focus.
 */
function NamesPicker({
  saved,
  catalog,
  label,
  icon,
  disabled,
  testId,
}: {
  saved: Saved<string[]>;
  catalog: ReturnType<typeof useCatalogNames>;
  label: string;
  icon?: ReactNode;
  disabled: boolean;
  testId: string;
}) {
  const t = useTranslation();
  return (
    <Box data-testid={testId}>
      <MultiSelectCreatable
        label={label}
        leftSection={icon}
        data={catalog.options}
        value={saved.value}
        disabled={disabled}
        placeholder={t("pickValue")}
        createLabel={t("create")}
        writeSometingAndHitEnter={t("writeSometingAndHitEnter")}
        onCreate={catalog.createName}
        onChange={(next) => {
          const removed = next.length < saved.current().length;
          saved.setValue(next);
          if (removed) void saved.commit(next);
        }}
        onBlur={() => void saved.commit()}
      />
    </Box>
  );
}

export function ComplaintsView({ session, locked }: { session: Session; locked: boolean }) {
  const t = useTranslation();
  const { showComplaints } = useAtomValue(settingsAtom);
  const catalog = useCatalogNames({ key: "complaintsListAll", listAll: commands.complaintsListAll, create: commands.complaintsCreate });
  const complaints = useSaved(
    session.complaints.map((complaint) => complaint.name),
    (names) => commands.visitsSetComplaints(session.id, complaintsFromNames(names)),
  );
  const history = useSaved(session.presentIllHistory, (value) => commands.visitsSetPresentIllHistory(session.id, value));
  if (!showComplaints) return <div />;
  return (
    <DiagnosesSection icon={<IconMask />} label={t("chiefComplaints")} preview={<NameBadges names={complaints.value} />} testId="complaints-section">
      <Stack>
        <NamesPicker
          saved={complaints}
          catalog={catalog}
          label={t("complaints")}
          disabled={locked}
          testId="complaints-picker"
        />
        <NoteField saved={history} dictationKey="complaints-note" label={t("historyOfThePresentIllness")} disabled={locked} testId="present-ill-history" />
      </Stack>
    </DiagnosesSection>
  );
}

export function ExaminationView({ session, locked }: { session: Session; locked: boolean }) {
  const t = useTranslation();
  const { showExamination } = useAtomValue(settingsAtom);
  // One list of sign names serves both pickers.
  const catalog = useCatalogNames({ key: "signsListAll", listAll: commands.signsListAll, create: commands.signsCreate });
  const positive = useSaved(session.positiveSigns, (names) => commands.visitsSetPositiveSigns(session.id, names));
  const negative = useSaved(session.negativeSigns, (names) => commands.visitsSetNegativeSigns(session.id, names));
  const note = useSaved(session.examinationNote, (value) => commands.visitsSetExaminationNote(session.id, value));
  if (!showExamination) return <div />;
  const plus = (
    <ThemeIcon size={16} variant="transparent" color="red">
      <IconPlus size={14} />
    </ThemeIcon>
  );
  const minus = (
    <ThemeIcon size={16} variant="transparent" color="gray">
      <IconMinus size={14} />
    </ThemeIcon>
  );
  return (
    <DiagnosesSection
      icon={<IconStethoscope />}
      label={t("examination")}
      testId="examination-section"
      preview={
        <>
          <NameBadges names={positive.value} icon={plus} />
          <Divider orientation="vertical" mx={4} />
          <NameBadges names={negative.value} icon={minus} />
        </>
      }
    >
      <Stack>
        <Group grow wrap="nowrap" align="flex-start">
          <NamesPicker
            saved={positive}
            catalog={catalog}
            label={t("positiveSigns")}
            icon={<IconPlus size={16} />}
            disabled={locked}
            testId="positive-signs-picker"
          />
          <NamesPicker
            saved={negative}
            catalog={catalog}
            label={t("negativeSigns")}
            icon={<IconMinus size={16} />}
            disabled={locked}
            testId="negative-signs-picker"
          />
        </Group>
        <NoteField saved={note} dictationKey="examination-note" label={t("note")} disabled={locked} testId="examination-note" />
      </Stack>
    </DiagnosesSection>
  );
}

/** The stored return date as the date input holds it (a local day), or none. */
function returnDay(stored: string): string | null {
  if (!stored) return null;
  const day = dayjs(stored);
  return day.isValid() ? day.format("YYYY-MM-DD") : null;
}

export function DiagnosesView({ session, locked }: { session: Session; locked: boolean }) {
  const t = useTranslation();
  const catalog = useCatalogNames({ key: "diagnosesListAll", listAll: commands.diagnosesListAll, create: commands.diagnosesCreate });
  const diagnoses = useSaved(session.diagnosesNames, (names) => commands.visitsSetDiagnoses(session.id, names));
  const note = useSaved(session.diagnosesNote, (value) => commands.visitsSetDiagnosesNote(session.id, value));
  const returnDate = useSaved<string | null>(returnDay(session.returnDate), (day) =>
    commands.visitsSetReturnDate(session.id, day ? toRfc3339Format(dayjs(day).startOf("day")) : ""),
  );
  return (
    <DiagnosesSection icon={<IconReportMedical />} label={t("diagnoses")} preview={<NameBadges names={diagnoses.value} />} testId="diagnoses-section">
      <Stack>
        <Grid>
          {/* The return date keeps room for a whole date beside the narrow workspace of a small window. */}
          <Grid.Col span={{ base: 7, lg: 9 }}>
            <NamesPicker
              saved={diagnoses}
              catalog={catalog}
              label={t("diagnoses")}
              icon={<IconReportMedical size={16} />}
              disabled={locked}
              testId="diagnoses-picker"
            />
          </Grid.Col>
          <Grid.Col span={{ base: 5, lg: 3 }}>
            <DateInput
              label={t("returnDate")}
              leftSection={<IconCalendar size={16} />}
              minDate={dayjs().format("YYYY-MM-DD")}
              valueFormat="YYYY-MM-DD"
              disabled={locked}
              data-testid="return-date"
              value={returnDate.value}
              onChange={(day) => {
                returnDate.setValue(day);
                // A day picked in the calendar is stored at once: the box may keep the focus.
                if (day) void returnDate.commit(day);
              }}
              onBlur={() => void returnDate.commit()}
              rightSection={
                returnDate.value && !locked ? (
                  <CloseButton
                    size="sm"
                    radius="xl"
                    variant="filled"
                    color="gray"
                    aria-label={t("clear")}
                    data-testid="clear-return-date"
                    onClick={() => {
                      returnDate.setValue(null);
                      void returnDate.commit(null);
                    }}
                  />
                ) : null
              }
            />
          </Grid.Col>
        </Grid>
        <NoteField saved={note} dictationKey="diagnoses-note" label={t("note")} disabled={locked} testId="diagnoses-note" />
      </Stack>
    </DiagnosesSection>
  );
}

export function SystemSymptomsSelect({ system, value, onChange }: { system: System; value: string[]; onChange: (value: string[]) => void }) {
  if (!system.isActive) return <div />;
  const data = system.symptoms.filter((symptom) => symptom.isActive).map((symptom) => ({ value: symptom.id, label: symptom.label }));
  return <SelectList title={system.name} data={data} value={value} onChange={onChange} />;
}

/** The symptoms ticked per body system; each tick is stored at once. */
export function ReviewOfSystemsView({ session, iconSize }: { session: Session; iconSize: number }) {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const { data: systems } = useQuery({ queryKey: ["systemsList"], queryFn: commands.systemsList });
  const selection = useSaved(session.symptomsIds, (ids) => commands.visitsSetSystemSymptoms(session.id, ids));
  return (
    <WindowButton
      label={t("reviewOfSystems")}
      icon={<IconListCheck size={22} />}
      testId="review-of-systems-button"
      filled={session.symptomsIds.length > 0}
      iconSize={iconSize}
      onClose={() => void queryClient.invalidateQueries({ queryKey: ["visitsActiveSession"] })}
      size="100%"
    >
      <SimpleGrid cols={4} data-testid="review-of-systems">
        {(systems ?? []).map((system) => (
          <SystemSymptomsSelect
            key={system.id}
            system={system}
            value={selection.value}
            onChange={(ids) => {
              selection.setValue(ids);
              void selection.commit(ids);
            }}
          />
        ))}
      </SimpleGrid>
    </WindowButton>
  );
}

type RequestedTests = { tests: string[]; note: string };

/** The test request: stored when its window closes, printable, and sent to the laboratory on demand. */
export function TestsView({ session, patient, iconSize }: { session: Session; patient: Patient; iconSize: number }) {
  const t = useTranslation();
  const print = usePrint();
  const catalog = useCatalogNames({ key: "testsListAll", listAll: commands.testsListAll, create: commands.testsCreate });
  const requested = useSaved<RequestedTests>({ tests: session.testsNames, note: session.testsNote }, (value) =>
    commands.visitsSetTests(session.id, value.tests, value.note),
  );
  // The note field edits the note of the request, with its own dictation button.
  const note: Saved<string> = {
    value: requested.value.note,
    setValue: (value) => requested.setValue({ ...requested.current(), note: value }),
    stored: () => requested.stored().note,
    current: () => requested.current().note,
    commit: async () => true,
  };
  const relay = useRelaySend("request-tests", "request-tests-ack", labConnectionIdAtom);
  return (
    <WindowButton
      label={t("tests")}
      icon={<IconMicroscope size={22} />}
      testId="tests-button"
      filled={requested.value.tests.length > 0 || requested.value.note !== ""}
      iconSize={iconSize}
      onClose={() => void requested.commit()}
    >
      <Stack my="md" data-testid="tests-window">
        <Group justify="center" gap="xs" wrap="nowrap">
          <Button
            className="fg-1"
            leftSection={<IconPrinter size={18} />}
            data-testid="print-tests"
            onClick={() => print({ patient, requestedTests: { note: requested.value.note, tests: requested.value.tests } })}
          >
            {t("print")}
          </Button>
          <SocketButton
            state={relay.state}
            onClick={() =>
              relay.send((connectionId) => ({
                connectionId,
                note: requested.value.note,
                tests: requested.value.tests,
                patient: { id: patient.id, name: patient.fullName, birthDate: patient.birthDate, phoneNumber: patient.phoneNumber, gender: patient.gender },
              }))
            }
          />
        </Group>
        <Box data-testid="tests-picker">
          <SelectListCreatable
            placeholder={t("tests")}
            dropDownMaxHeight={400}
            data={catalog.options}
            value={requested.value.tests}
            createLabel={t("create")}
            writeSometingAndHitEnter={t("writeSometingAndHitEnter")}
            onCreate={catalog.createName}
            onChange={(tests) => requested.setValue({ ...requested.current(), tests })}
          />
        </Box>
        <NoteField saved={note} dictationKey="tests-note" label={t("note")} testId="tests-note" />
      </Stack>
    </WindowButton>
  );
}
