import { Box } from "@mantine/core";
import type { RxSettings } from "../../bindings";
import { PAPER_A5_PIXELS_HEIGHT, PAPER_A5_PIXELS_WIDTH } from "../../utils/constants";
import type { PrintFlow } from "./flow";
import { PrintPaperLayout } from "./PrintPaperLayout";
import type { PrintPatient } from "../../utils/print/types";

export type PrintPaperPreviewProps = {
  scale: number;
  settings: RxSettings<string[]>;
  patient?: PrintPatient | null;
  content: PrintFlow;
};

/** The first A5 page drawn smaller, as a picture of what prints; it never prints. */
export function PrintPaperPreview({ scale, settings, patient, content }: PrintPaperPreviewProps) {
  return (
    <Box
      dir="ltr"
      mx="auto"
      style={{
        width: PAPER_A5_PIXELS_WIDTH * scale,
        height: PAPER_A5_PIXELS_HEIGHT * scale,
        overflow: "hidden",
        border: "1px solid var(--mantine-color-gray-3)",
        borderRadius: "var(--mantine-radius-md)",
      }}
      data-testid="print-preview"
    >
      <Box
        style={{
          width: PAPER_A5_PIXELS_WIDTH,
          height: PAPER_A5_PIXELS_HEIGHT,
          transform: `scale(${scale})`,
          transformOrigin: "top left",
        }}
      >
        <PrintPaperLayout settings={settings} patient={patient} content={content} firstPageOnly />
      </Box>
    </Box>
  );
}
