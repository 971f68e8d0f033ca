import { Alert, Badge, Box, Group, Text, Title } from "@mantine/core";
import { IconCalendar, IconNote, IconPill } from "@tabler/icons-react";
import { translatorFor, useTranslation } from "../../i18n";
import type { RxSettings } from "../../bindings";
import { BodyMeasurement } from "../session/BodyMeasurement";
import { VitalSigns } from "../session/VitalSigns";
import { MedicationRow } from "../../components/MedicationRow";
import { TypedText } from "../../components/TypedText";
import { sanitizeHtml } from "../../utils/sanitize";
import type { PrintBlock, PrintFlow } from "./flow";
import { returnDateText } from "./layout";
import type { PrintPrescription, PrintRequestedTests, PrintVisit, TextDirection } from "../../utils/print/types";

const ar = translatorFor("ar");

export type PrescriptionContentProps = {
  visit?: PrintVisit | null;
  settings: RxSettings<string[]>;
  prescription: PrintPrescription;
};

/**
 * The prescription: the visit's measurements and diagnoses when asked for, one block per medication
 * (a page break falls between two rows, never through one), the note and the next visit.
 */
export function prescriptionContent({ visit, settings, prescription }: PrescriptionContentProps): PrintFlow {
  const blocks: PrintBlock[] = [];
  const measured = (visit: PrintVisit) =>
    [visit.heartRate, visit.temperature, visit.bloodPressureSystolic, visit.bloodPressureDiastolic, visit.bloodSugar, visit.spo2, visit.weight, visit.height].join();
  if (visit && settings.showVitalSigns) blocks.push({ key: `vital-signs:${measured(visit)}`, node: <VitalSigns visit={visit} readOnly /> });
  if (visit && settings.showBodyMeasurement) blocks.push({ key: `body:${measured(visit)}`, node: <BodyMeasurement session={visit} readOnly /> });
  if (visit && settings.showDiagnoses) {
    blocks.push({
      key: `diagnoses:${JSON.stringify(visit.diagnosesNames)}`,
      node: (
        <Group justify="center" gap="xs" data-testid="print-diagnoses">
          {visit.diagnosesNames.map((name, index) => (
            <Badge key={`${index}-${name}`} variant="default" dir="auto" className="cell-wrap" data-testid="print-diagnosis">
              {name}
            </Badge>
          ))}
        </Group>
      ),
    });
  }
  prescription.medications.forEach((medication, index) => {
    blocks.push({
      key: `medication:${index}:${JSON.stringify([medication.id, medication.name, medication.note, medication.frequency])}`,
      // The rows of the list stand closer together than the sections around it.
      space: index > 0 ? "xs" : undefined,
      node: (
        <Box px="md">
          <MedicationRow
            icon={<IconPill size={18} style={{ flexShrink: 0, marginTop: 3 }} />}
            name={medication.name}
            note={medication.note}
            frequency={medication.frequency}
            noteProps={{ variant: "light" }}
            frequencyProps={{ c: "gray.7", fw: 300 }}
            data-testid="print-medication"
          />
        </Box>
      ),
    });
  });
  if (prescription.note !== "") {
    blocks.push({
      key: `note:${prescription.note}`,
      node: (
        <Alert dir="rtl" color="blue" icon={<IconNote />} data-testid="print-note">
          <TypedText text={prescription.note} />
        </Alert>
      ),
    });
  }
  if (visit?.returnDate) {
    blocks.push({
      key: `return:${visit.returnDate}`,
      node: (
        <Alert dir="rtl" color="green" icon={<IconCalendar />} data-testid="print-return-date">
          {`${ar("yourNextVisit")} ${returnDateText(visit.returnDate)}`}
        </Alert>
      ),
    });
  }
  return { blocks, frame: { py: "md", gap: "sm", "data-testid": "print-prescription" } };
}

const LISTS = new Set(["UL", "OL"]);

/**
 * The doctor's HTML, sanitized, cut into blocks a page may end between: its paragraphs and
 * headings, and each item of a list (a numbered list keeps counting on the next page).
 */
export function htmlBlocks(html: string): string[] {
  const holder = document.createElement("template");
  holder.innerHTML = sanitizeHtml(html);
  const blocks: string[] = [];
  for (const node of [...holder.content.childNodes]) {
    if (node instanceof HTMLElement && LISTS.has(node.tagName) && node.children.length > 1) {
      const first = node.tagName === "OL" ? Number(node.getAttribute("start") ?? 1) : 1;
      const items = [...node.children];
      items.forEach((item, index) => {
        const list = node.cloneNode(false) as HTMLElement;
        if (node.tagName === "OL") list.setAttribute("start", String(first + index));
        // One list on paper: only its first item keeps the room above it and its last the room below.
        list.setAttribute("data-part", index === 0 ? "first" : index === items.length - 1 ? "last" : "middle");
        list.append(item.cloneNode(true));
        blocks.push(list.outerHTML);
      });
    } else if (node instanceof HTMLElement) {
      blocks.push(node.outerHTML);
    } else if (node.textContent?.trim()) {
      const text = document.createElement("span");
      text.textContent = node.textContent;
      blocks.push(text.outerHTML);
    }
  }
  return blocks;
}

/** HTML as blocks of a flow framed by `frame`; the HTML was sanitized whole before it was cut. */
function htmlContent(html: string, frame: PrintFlow["frame"]): PrintFlow {
  return {
    blocks: htmlBlocks(html).map((part, index) => ({ key: `${index}:${part}`, html: part })),
    frame: { gap: 0, ...frame, className: "typed-html print-html" },
  };
}

/** A report: the doctor's HTML in the stored direction, each paragraph reading as typed. */
export function reportContent(report: string, dir: TextDirection): PrintFlow {
  return htmlContent(report, { dir, p: "md", style: { whiteSpace: "pre-wrap" }, "data-testid": "print-report" });
}

/** An instruction sheet: its HTML, right to left, each paragraph reading as typed. */
export function instructionsContent(html: string): PrintFlow {
  return htmlContent(html, { dir: "rtl", "data-testid": "print-instructions" });
}

function RequestedTestsTitle() {
  const t = useTranslation();
  return (
    <Title order={2} ta="center" c="gray.7" mb="md">
      {t("requestedTests")}
    </Title>
  );
}

/** The requested tests, one per line, and their note. */
export function requestedTestsContent(requestedTests: PrintRequestedTests): PrintFlow {
  const blocks: PrintBlock[] = [{ key: "title", node: <RequestedTestsTitle /> }];
  requestedTests.tests.forEach((test, index) => {
    blocks.push({
      key: `test:${index}:${test}`,
      // Each name reads and aligns in the direction it was typed in.
      node: (
        <Text py="0.25rem" fw={500} dir="auto" data-testid="print-test">
          {test}
        </Text>
      ),
    });
  });
  if (requestedTests.note !== "") {
    blocks.push({
      key: `note:${requestedTests.note}`,
      node: (
        <Alert color="blue" icon={<IconNote />} mt="md" data-testid="print-tests-note">
          <TypedText text={requestedTests.note} />
        </Alert>
      ),
    });
  }
  return { blocks, frame: { p: "md", gap: 0, "data-testid": "print-requested-tests" } };
}
