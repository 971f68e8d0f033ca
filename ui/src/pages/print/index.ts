export { PrintPaperLayout, PRINT_DELAY_MS } from "./PrintPaperLayout";
export { PrintPaperPreview } from "./PrintPaperPreview";
export {
  PrintPaperContentPrescription,
  PrintPaperContentReport,
  PrintPaperContentInstructions,
  PrintPaperContentRequestedTests,
} from "./PrintPaperContents";
export { PrescriptionPrintPage, ReportPrintPage, InstructionsPrintPage, RequestedTestsPrintPage } from "./PrintPages";
