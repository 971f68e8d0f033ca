import { Box, Center, Text } from "@mantine/core";
import { skipToken, useQuery } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { useState } from "react";
import { rxSettingsAtom } from "../../atoms";
import type { RxSettings } from "../../bindings";
import type { PrintFlow } from "./flow";
import { instructionsContent, prescriptionContent, reportContent, requestedTestsContent } from "./PrintPaperContents";
import { PrintPaperLayout } from "./PrintPaperLayout";
import { PRINT_KEYS, readStoredDirection, readStoredRecord } from "../../utils/print/printRequest";
import type { PrintPatient, PrintPrescription, PrintRequestedTests, PrintVisit } from "../../utils/print/types";

/**
 * Whether the start-up loaders have filled the settings state in this window, so that the page is
 * never laid out (and printed) from the empty initial state.
 */
function useSettingsLoaded(): boolean {
  const settings = useQuery({ queryKey: ["getSettings"], queryFn: skipToken });
  const rxSettings = useQuery({ queryKey: ["getRxSettings"], queryFn: skipToken });
  return settings.isSuccess && rxSettings.isSuccess;
}

/** The stored print request, read once when the page opens. */
function useStoredRequest<T>(read: (storage: Storage) => T): T {
  const [value] = useState(() => read(localStorage));
  return value;
}

function Loading() {
  return (
    <Center h="100vh">
      <Text>Loading...</Text>
    </Center>
  );
}

/** A print sheet laid out with the prescription settings once they and the stored request (`ready`) are there. */
function PrintPage({
  ready,
  patient,
  content,
}: {
  ready: boolean;
  patient: PrintPatient | null;
  content: (settings: RxSettings<string[]>) => PrintFlow;
}) {
  const settings = useAtomValue(rxSettingsAtom);
  const loaded = useSettingsLoaded();
  if (!loaded || !ready) return <Loading />;
  return (
    // Centred while one sheet fits the window; more sheets run down from its top.
    <Box mih="100vh" py="md" className="print-sheet-holder" style={{ display: "flex", alignItems: "center", justifyContent: "center" }} data-testid="print-page">
      <PrintPaperLayout settings={settings} patient={patient} content={content(settings)} />
    </Box>
  );
}

export function PrescriptionPrintPage() {
  const { visit, patient, prescription } = useStoredRequest((storage) => ({
    visit: readStoredRecord<PrintVisit>(storage.getItem(PRINT_KEYS.visit)),
    patient: readStoredRecord<PrintPatient>(storage.getItem(PRINT_KEYS.patient)),
    prescription: readStoredRecord<PrintPrescription>(storage.getItem(PRINT_KEYS.prescription)),
  }));
  return (
    <PrintPage
      ready={prescription !== null}
      patient={patient}
      content={(settings) => prescriptionContent({ visit, settings, prescription: prescription! })}
    />
  );
}

export function ReportPrintPage() {
  const { report, dir, patient } = useStoredRequest((storage) => ({
    report: storage.getItem(PRINT_KEYS.report) ?? "",
    dir: readStoredDirection(storage.getItem(PRINT_KEYS.dir)),
    patient: readStoredRecord<PrintPatient>(storage.getItem(PRINT_KEYS.patient)),
  }));
  return (
    <PrintPage
      ready={report !== ""}
      patient={patient}
      content={() => reportContent(report, dir)}
    />
  );
}

export function InstructionsPrintPage() {
  const instructions = useStoredRequest((storage) => storage.getItem(PRINT_KEYS.instructions) ?? "");
  return (
    <PrintPage
      ready={instructions !== ""}
      patient={null}
      content={() => instructionsContent(instructions)}
    />
  );
}

export function RequestedTestsPrintPage() {
  const { patient, requestedTests } = useStoredRequest((storage) => ({
    patient: readStoredRecord<PrintPatient>(storage.getItem(PRINT_KEYS.patient)),
    requestedTests: readStoredRecord<PrintRequestedTests>(storage.getItem(PRINT_KEYS.requestedTests)),
  }));
  return (
    <PrintPage
      ready={requestedTests !== null}
      patient={patient}
      content={() => requestedTestsContent(requestedTests!)}
    />
  );
}
