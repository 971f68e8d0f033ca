import { Alert, Badge, Group, List, Stack, Text, Title } from "@mantine/core";
import { IconCalendar, IconNote, IconPill } from "@tabler/icons-react";
import { translatorFor, useTranslation } from "../../i18n";
import type { RxSettings } from "../../bindings";
import { BodyMeasurement } from "../session/BodyMeasurement";
import { VitalSigns } from "../session/VitalSigns";
import { TypedHtml } from "../../components/SanitizedHtml";
import { TypedText } from "../../components/TypedText";
import { returnDateText } from "./layout";
import type { PrintPrescription, PrintRequestedTests, PrintVisit, TextDirection } from "../../utils/print/types";

const ar = translatorFor("ar");

export type PrescriptionContentProps = {
  visit?: PrintVisit | null;
  settings: RxSettings<string[]>;
  prescription: PrintPrescription;
};

/** The prescription: the visit's measurements and diagnoses when asked for, the medications, the note and the next visit. */
export function PrintPaperContentPrescription({ visit, settings, prescription }: PrescriptionContentProps) {
  return (
    <Stack py="md" gap="sm" data-testid="print-prescription">
      {visit && settings.showVitalSigns && <VitalSigns visit={visit} readOnly />}
      {visit && settings.showBodyMeasurement && <BodyMeasurement session={visit} readOnly />}
      {visit && settings.showDiagnoses && (
        <Group justify="center" gap="xs" data-testid="print-diagnoses">
          {visit.diagnosesNames.map((name, index) => (
            <Badge key={`${index}-${name}`} variant="default" dir="auto">
              {name}
            </Badge>
          ))}
        </Group>
      )}
      <Stack px="md" gap="xs">
        {prescription.medications.map((medication) => (
          <Group key={medication.id} justify="space-between" wrap="nowrap" data-testid="print-medication">
            <Group gap="xs" wrap="nowrap">
              <IconPill size={18} />
              <Text fw={500} dir="auto">
                {medication.name}
              </Text>
              {medication.note !== "" && (
                <Badge variant="light" tt="none" dir="auto">
                  {medication.note}
                </Badge>
              )}
            </Group>
            <Text c="gray.7" fw={300} dir="auto">
              {medication.frequency}
            </Text>
          </Group>
        ))}
      </Stack>
      {prescription.note !== "" && (
        <Alert dir="rtl" color="blue" icon={<IconNote />} data-testid="print-note">
          <TypedText text={prescription.note} />
        </Alert>
      )}
      {visit?.returnDate && (
        <Alert dir="rtl" color="green" icon={<IconCalendar />} data-testid="print-return-date">
          {`${ar("yourNextVisit")} ${returnDateText(visit.returnDate)}`}
        </Alert>
      )}
    </Stack>
  );
}

/** A report: the doctor's HTML in the stored direction, each paragraph reading as typed. */
export function PrintPaperContentReport({ report, dir }: { report: string; dir: TextDirection }) {
  return <TypedHtml html={report} dir={dir} p="md" style={{ whiteSpace: "pre-wrap" }} data-testid="print-report" />;
}

/** An instruction sheet: its HTML, right to left, each paragraph reading as typed. */
export function PrintPaperContentInstructions({ html }: { html: string }) {
  return <TypedHtml html={html} dir="rtl" data-testid="print-instructions" />;
}

/** The requested tests, one per line, and their note. */
export function PrintPaperContentRequestedTests({ requestedTests }: { requestedTests: PrintRequestedTests }) {
  const t = useTranslation();
  return (
    <Stack p="md" data-testid="print-requested-tests">
      <Title order={2} ta="center" c="gray.7">
        {t("requestedTests")}
      </Title>
      <List listStyleType="none" p={0}>
        {requestedTests.tests.map((test, index) => (
          // Each name reads and aligns in the direction it was typed in.
          <List.Item key={`${index}-${test}`} py="0.25rem" fw={500} dir="auto" data-testid="print-test">
            {test}
          </List.Item>
        ))}
      </List>
      {requestedTests.note !== "" && (
        <Alert color="blue" icon={<IconNote />}>
          <TypedText text={requestedTests.note} />
        </Alert>
      )}
    </Stack>
  );
}
