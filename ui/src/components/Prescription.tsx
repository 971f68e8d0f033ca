import { Badge, Divider, Group, Stack, Text, ThemeIcon } from "@mantine/core";
import { IconPill } from "@tabler/icons-react";
import { useTranslation } from "../i18n";

export type PrescriptionLine = { id: string; name: string; frequency: string; note: string };

export type PrescriptionProps = {
  prescription: { note: string; medications: PrescriptionLine[] };
  /** Whether the first row shows the note (or that there is none). */
  showNote?: boolean;
};

/** A prescription to read: its note, then one row per medication with its frequency. */
export function Prescription({ prescription, showNote = true }: PrescriptionProps) {
  const t = useTranslation();
  return (
    <Stack gap="xs" data-testid="prescription">
      {showNote && (
        <Text c={prescription.note ? undefined : "dimmed"} style={{ whiteSpace: "pre-wrap" }}>
          {prescription.note || t("noNote")}
        </Text>
      )}
      <Divider label={t("medications")} labelPosition="center" />
      {prescription.medications.length === 0 ? (
        <Text c="dimmed" ta="center">
          {t("noMedications")}
        </Text>
      ) : (
        prescription.medications.map((line) => (
          <Group key={line.id} wrap="nowrap" justify="space-between" data-testid="prescription-line">
            <Group gap="xs" wrap="nowrap">
              <ThemeIcon variant="light" color="gray">
                <IconPill size={16} />
              </ThemeIcon>
              <Text fw={500}>{line.name}</Text>
              {line.note && (
                <Badge variant="outline" size="sm" tt="none">
                  {line.note}
                </Badge>
              )}
            </Group>
            <Text c="gray.7">{line.frequency}</Text>
          </Group>
        ))
      )}
      {showNote && (
        <>
          <Divider label={t("prescriptionNote")} labelPosition="center" />
          <Text style={{ whiteSpace: "pre-wrap" }}>{prescription.note}</Text>
        </>
      )}
    </Stack>
  );
}
