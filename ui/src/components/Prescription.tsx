import { Button, Divider, Group, Stack, Text, ThemeIcon } from "@mantine/core";
import { IconNote, IconNoteOff, IconPill, IconPillOff, IconPrinter } from "@tabler/icons-react";
import { useTranslation } from "../i18n";
import { usePrint } from "../utils/print/usePrint";
import type { PrintPatient } from "../utils/print/types";
import { MedicationRow } from "./MedicationRow";
import { TypedText } from "./TypedText";

export type PrescriptionLine = { id: string; name: string; frequency: string; note: string };

export type PrescriptionProps = {
  prescription: { note: string; medications: PrescriptionLine[] };
  /** The note shown first (a visit's diagnoses note, say); the prescription's own note when not given. */
  note?: string;
  /** Given, the card can be printed for this patient. */
  patient?: PrintPatient;
  /** Whether the first row shows the note (or that there is none). */
  showNote?: boolean;
};

/** A prescription to read: a note, one row per medication with its frequency, and the prescription note. */
export function Prescription({ prescription, note = prescription.note, patient, showNote = true }: PrescriptionProps) {
  const t = useTranslation();
  const print = usePrint();
  return (
    <Stack gap="xs" data-testid="prescription">
      {showNote && (
        <Group gap="xs" wrap="nowrap" align="flex-start">
          <ThemeIcon variant="transparent" color="gray">
            {note ? <IconNote size={18} /> : <IconNoteOff size={18} />}
          </ThemeIcon>
          {note ? (
            <TypedText text={note} fw={500} c="gray.8" className="fg-1" miw={0} data-testid="lead-note" />
          ) : (
            <Text c="dimmed">{t("noNote")}</Text>
          )}
        </Group>
      )}
      {prescription.medications.length === 0 ? (
        <Group gap="xs">
          <ThemeIcon variant="transparent" color="gray">
            <IconPillOff size={18} />
          </ThemeIcon>
          <Text c="dimmed">{t("noMedications")}</Text>
        </Group>
      ) : (
        <>
          <Divider label={t("medications")} labelPosition="center" />
          {prescription.medications.map((line) => (
            <MedicationRow
              key={line.id}
              icon={
                <ThemeIcon variant="light" color="gray">
                  <IconPill size={16} />
                </ThemeIcon>
              }
              name={line.name}
              note={line.note}
              frequency={line.frequency}
              nameProps={{ c: "gray.8" }}
              noteProps={{ variant: "outline", color: "gray", size: "sm" }}
              frequencyProps={{ c: "gray.7", fw: 500 }}
              data-testid="prescription-line"
            />
          ))}
        </>
      )}
      {showNote && (
        <>
          <Divider label={t("prescriptionNote")} labelPosition="center" />
          <TypedText text={prescription.note} data-testid="prescription-note" />
        </>
      )}
      {patient && (
        <Group justify="flex-end">
          <Button variant="light" leftSection={<IconPrinter size={18} />} onClick={() => print({ patient, prescription })} data-testid="print-card">
            {t("print")}
          </Button>
        </Group>
      )}
    </Stack>
  );
}
