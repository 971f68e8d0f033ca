import { ActionIcon, Button, Divider, Drawer, Group, Modal, Paper, Popover, Space, Stack, Text, Title, Tooltip } from "@mantine/core";
import { useListState } from "@mantine/hooks";
import {
  IconBookmark,
  IconClearAll,
  IconDeviceFloppy,
  IconEye,
  IconHistory,
  IconNote,
  IconPill,
  IconPrescription,
  IconPrinter,
} from "@tabler/icons-react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useSetAtom } from "jotai";
import dayjs from "dayjs";
import { useRef, useState, type ReactNode } from "react";
import { autoFocusAtom, pharmacyConnectionIdAtom } from "../../atoms";
import { commands, type Patient, type PrescriptionItem, type Session, type Visit } from "../../bindings";
import { SearchInput, SocketButton } from "../../components";
import { useTranslation } from "../../i18n";
import { PREMADE_PRESCRIPTIONS_KEY, PrescriptionEditor, SavePremadePrescription, emptyPrescriptionItem, rowsToEdit, rowsToStore, type PrescriptionRow } from "../prescribing";
import { usePrint } from "../../utils/print/usePrint";
import { Microphone } from "./Microphone";
import { useRelaySend } from "./useRelaySend";
import { useFailureNotice, useSaved } from "./useSaved";

type PrescriptionChoice = { id: string; name: string; medications: PrescriptionItem[] };

/** The lines of a prescription as the back end keeps them. */
export function prescriptionItems(rows: readonly PrescriptionRow[]): PrescriptionItem[] {
  return rowsToStore(rows).map(({ id, name, frequency, note }) => ({ id, name, frequency, note }));
}

/**
 * The rows after a whole prescription was added: rows without a name dropped, its lines appended, a
 * new blank row. Each added line gets an id of its own, so that adding the same prescription twice
 * gives two sets of rows (the back end names the stored lines itself).
 */
export function withPrescriptionAdded(rows: readonly PrescriptionRow[], lines: readonly PrescriptionItem[]): PrescriptionRow[] {
  const added = lines.map((line) => ({ ...line, id: crypto.randomUUID(), ready: true }));
  return [...rowsToStore(rows), ...rowsToStore(added), emptyPrescriptionItem()];
}

export type PrescriptionButtonProps = {
  icon: ReactNode;
  label: string;
  data: PrescriptionChoice[];
  addMedications: (medications: PrescriptionItem[]) => void;
  locked?: boolean;
  showSearch?: boolean;
  renderLabel?: (name: string) => string;
  testId?: string;
};

/** A drawer of whole prescriptions to add to the visit's. */
export function PrescriptionButton({ icon, label, data, addMedications, locked = false, showSearch = true, renderLabel, testId }: PrescriptionButtonProps) {
  const t = useTranslation();
  const [opened, setOpened] = useState(false);
  const [search, setSearch] = useState("");
  const items = data.filter((item) => item.name.includes(search));
  return (
    <>
      <Tooltip label={label} withArrow>
        <ActionIcon size="lg" variant="subtle" color="gray" disabled={locked} aria-label={label} data-testid={testId} onClick={() => setOpened(true)}>
          {icon}
        </ActionIcon>
      </Tooltip>
      <Drawer opened={opened} onClose={() => setOpened(false)} position="right" title={label}>
        {showSearch && (
          <>
            <Space h="xs" />
            <SearchInput value={search} onChange={setSearch} placeholder={t("search")} />
            <Space h="xs" />
          </>
        )}
        <Stack gap="xs">
          {items.map((item) => (
            <Group key={item.id} gap={4} wrap="nowrap">
              <Button
                className="fg-1"
                variant="light"
                color="gray"
                justify="flex-start"
                style={{ borderStartEndRadius: 0, borderEndEndRadius: 0 }}
                data-testid="prescription-choice"
                onClick={() => {
                  addMedications(item.medications);
                  setOpened(false);
                }}
              >
                <span dir="auto">{renderLabel ? renderLabel(item.name) : item.name}</span>
              </Button>
              <Popover withArrow>
                <Popover.Target>
                  <ActionIcon size={36} variant="light" color="gray" style={{ borderStartStartRadius: 0, borderEndStartRadius: 0 }} aria-label={t("medications")}>
                    <IconEye size={18} />
                  </ActionIcon>
                </Popover.Target>
                <Popover.Dropdown>
                  <Stack gap={4}>
                    {item.medications.map((medication) => (
                      <Group key={medication.id} gap={6} wrap="nowrap">
                        <IconPill size={14} />
                        <Text size="sm" dir="auto">
                          {medication.name}
                        </Text>
                      </Group>
                    ))}
                  </Stack>
                </Popover.Dropdown>
              </Popover>
            </Group>
          ))}
        </Stack>
      </Drawer>
    </>
  );
}

export type PrescriptionViewProps = {
  session: Session;
  patient: Patient;
  visits: Visit[];
  locked: boolean;
  onAdd?: () => void;
};

/** The visit's prescription: its lines, note, whole prescriptions to add, printing and sending. */
export function PrescriptionView({ session, patient, visits, locked, onAdd }: PrescriptionViewProps) {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const print = usePrint();
  const notifyFailure = useFailureNotice();
  const setAutoFocus = useSetAtom(autoFocusAtom);
  const [rows, handler] = useListState<PrescriptionRow>(() => rowsToEdit(session.medications));
  const storedRows = useRef<PrescriptionItem[]>(session.medications);
  const note = useSaved(session.prescriptionNote, async (value) => {
    await commands.visitsSetPrescriptionNote(session.id, value);
    void queryClient.invalidateQueries({ queryKey: ["visitsActiveSession"] });
  });
  const [noteOpened, setNoteOpened] = useState(false);
  const noteField = useRef<HTMLTextAreaElement>(null);
  const [saveOpened, setSaveOpened] = useState(false);
  const { data: premade } = useQuery({ queryKey: [PREMADE_PRESCRIPTIONS_KEY], queryFn: commands.premadePrescriptionsList });
  const relay = useRelaySend("pharmacy-prescription", "pharmacy-prescription-ack", pharmacyConnectionIdAtom);

  // When the back end refuses the lines, the editor shows again the ones it keeps.
  const saveRows = async (next: readonly PrescriptionRow[]) => {
    const items = prescriptionItems(next);
    try {
      await commands.visitsSetMedications(session.id, items);
      storedRows.current = items;
      return true;
    } catch (error) {
      notifyFailure(error);
      handler.setState(rowsToEdit(storedRows.current));
      return false;
    }
  };

  const addMedications = (lines: PrescriptionItem[]) => {
    setAutoFocus(false);
    const next = withPrescriptionAdded(rows, lines);
    handler.setState(next);
    void saveRows(next);
  };

  const clear = () => {
    const next = [emptyPrescriptionItem()];
    handler.setState(next);
    void saveRows(next);
  };

  const printPrescription = async () => {
    await saveRows(rows);
    const visit = await commands.visitsGetSession(session.id).catch(() => null);
    if (!visit) return;
    print({ patient, visit, prescription: { note: note.current(), medications: prescriptionItems(rows) } });
  };

  const sendToPharmacy = () =>
    relay.send((connectionId) => ({
      note: note.current(),
      connectionId,
      patient: {
        name: patient.fullName,
        age: patient.birthDate ? dayjs().diff(dayjs(patient.birthDate), "year") : 0,
        gender: patient.gender === "Female" ? "Female" : "Male",
      },
      medications: prescriptionItems(rows).map((row) => ({ name: row.name, dosage: row.frequency, color: "blue", icon: "pill", period: row.note, variant: "light" })),
    }));

  const previous: PrescriptionChoice[] = visits.map((visit) => ({ id: visit.id, name: visit.datetime, medications: visit.medications }));

  return (
    <Paper withBorder p="sm" data-testid="prescription-view">
      <Stack>
        <Group justify="space-between">
          <Group gap="xs">
            <IconPrescription size={30} />
            <Title order={4} c="gray.8">
              {t("prescription")}
            </Title>
            <PrescriptionButton
              icon={<IconBookmark />}
              label={t("premadePrescription")}
              data={premade ?? []}
              addMedications={addMedications}
              locked={locked}
              testId="premade-prescriptions-button"
            />
            <PrescriptionButton
              icon={<IconHistory />}
              label={t("previousPrescriptions")}
              data={previous}
              addMedications={addMedications}
              locked={locked}
              showSearch={false}
              renderLabel={(datetime) => dayjs(datetime).format("YYYY-MM-DD")}
              testId="previous-prescriptions-button"
            />
          </Group>
          <Group gap={4}>
            <Tooltip label={t("saveAsPremadePrescription")} withArrow>
              <ActionIcon variant="subtle" color="gray" disabled={locked} aria-label={t("saveAsPremadePrescription")} onClick={() => setSaveOpened(true)}>
                <IconDeviceFloppy size={20} />
              </ActionIcon>
            </Tooltip>
            <Tooltip label={t("sendToPharmacy")} withArrow>
              <span>
                <SocketButton state={relay.state} onClick={sendToPharmacy} disabled={locked} withTooltip={false} />
              </span>
            </Tooltip>
            <Tooltip label={t("prescriptionNote")} withArrow>
              <ActionIcon
                variant="subtle"
                color={note.value ? "teal" : "gray"}
                disabled={locked}
                aria-label={t("prescriptionNote")}
                data-testid="prescription-note-toggle"
                onClick={() => setNoteOpened((opened) => !opened)}
              >
                <IconNote size={20} />
              </ActionIcon>
            </Tooltip>
            <Tooltip label={t("clearPrescription")} withArrow>
              <ActionIcon variant="subtle" color="gray" disabled={locked} aria-label={t("clearPrescription")} data-testid="clear-prescription" onClick={clear}>
                <IconClearAll size={20} />
              </ActionIcon>
            </Tooltip>
          </Group>
        </Group>
        <Divider />
        <PrescriptionEditor
          list={rows}
          handler={handler}
          onSave={(next) => void saveRows(next)}
          onAdd={onAdd}
          position="top"
          locked={locked}
          note={note.value}
          setNote={note.setValue}
          noteOpened={noteOpened}
          onNoteSave={() => void note.commit()}
          noteRef={noteField}
          noteAside={<Microphone value={note.value} onChange={note.setValue} disabled={locked} dictationKey="prescription-note" fieldRef={noteField} />}
        />
        <Button fullWidth leftSection={<IconPrinter size={18} />} data-testid="print-prescription" onClick={() => void printPrescription()}>
          {t("print")}
        </Button>
      </Stack>
      <Modal opened={saveOpened} onClose={() => setSaveOpened(false)} size="xl" closeOnClickOutside={false} title={t("saveAsPremadePrescription")}>
        <SavePremadePrescription medications={rows} onSuccess={() => setSaveOpened(false)} />
      </Modal>
    </Paper>
  );
}

