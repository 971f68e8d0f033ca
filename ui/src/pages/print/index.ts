export { PrintPaperLayout, PRINT_DELAY_MS } from "./PrintPaperLayout";
export { PrintPaperPreview } from "./PrintPaperPreview";
export { prescriptionContent, reportContent, instructionsContent, requestedTestsContent } from "./PrintPaperContents";
export type { PrintFlow, PrintBlock } from "./flow";
export { PrescriptionPrintPage, ReportPrintPage, InstructionsPrintPage, RequestedTestsPrintPage } from "./PrintPages";
