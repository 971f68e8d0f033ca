import { Box, Center, Image, Paper, Stack } from "@mantine/core";
import { useEffect, useRef, type ReactNode } from "react";
import { isDesktopWindow, webview, windowPlugin } from "../../plugins";
import type { RxSettings } from "../../bindings";
import { windowToken } from "../../ipc";
import { PAPER_A5_PIXELS_HEIGHT, PAPER_A5_PIXELS_WIDTH } from "../../utils/constants";
import { layoutMode, templateSource } from "./layout";
import { PrintPaperFooter, PrintPaperHeader, SubHeader } from "./PrintPaperParts";
import { useTemplatePicture } from "./templatePicture";
import type { PrintPatient } from "../../utils/print/types";
import "./print.css";

/** How long the laid-out page shows before it is printed. */
export const PRINT_DELAY_MS = 250;

export type PrintPaperLayoutProps = {
  content: ReactNode;
  settings: RxSettings<string[]>;
  patient?: PrintPatient | null;
  /** Run after printing has ended (the window is closing by then). */
  onPrinted?: () => void;
};

/** Prints this page and closes its window once printing has ended. */
export async function printAndClose(onPrinted?: () => void): Promise<void> {
  if (isDesktopWindow()) {
    // The print command answers when printing has ended (or its dialog was cancelled).
    await webview.print().catch(() => undefined);
    await windowPlugin.close().catch(() => undefined);
    onPrinted?.();
    return;
  }
  window.addEventListener(
    "afterprint",
    () => {
      window.close();
      onPrinted?.();
    },
    { once: true },
  );
  window.print();
}

/** Whether this window is a print window (its pages print themselves), not a preview. */
export function isPrintPath(pathname = window.location.pathname): boolean {
  return pathname.startsWith("/print");
}

/** The A5 page in the stored layout mode; in a print window it prints itself once, shortly after it shows. */
export function PrintPaperLayout({ content, settings, patient, onPrinted }: PrintPaperLayoutProps) {
  const printed = useRef(onPrinted);
  printed.current = onPrinted;

  const mode = layoutMode(settings.printPaperMode);
  const template = useTemplatePicture(templateSource(mode, settings.printPaperTemplatePath, windowToken()));
  const started = useRef(false);

  // The layout is done once its template is drawn; the page prints shortly after that, once.
  useEffect(() => {
    if (!isPrintPath() || !template.ready || started.current) return;
    // A page that goes away first (or strict mode's trial mount) prints nothing.
    const timer = setTimeout(() => {
      started.current = true;
      void printAndClose(() => printed.current?.());
    }, PRINT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [template.ready]);

  return (
    <Center h="100%" className="print-sheet-holder">
      <Paper
        dir="ltr"
        p="lg"
        radius={0}
        pos="relative"
        className="print-sheet"
        // Pixels as such (not rem): the sheet is A5 whatever the window's font size.
        style={{ width: PAPER_A5_PIXELS_WIDTH, height: PAPER_A5_PIXELS_HEIGHT, overflow: "hidden", flexShrink: 0 }}
        data-testid="print-paper"
        data-mode={mode}
      >
        {mode === "Base" ? (
          <Stack gap={0} h="100%" style={{ overflow: "hidden", borderRadius: "var(--mantine-radius-md)" }}>
            <PrintPaperHeader settings={settings} />
            {patient && <SubHeader patient={patient} form="banner" />}
            <Box style={{ flexGrow: 1, overflow: "hidden" }}>{content}</Box>
            <PrintPaperFooter settings={settings} />
          </Stack>
        ) : (
          <>
            {template.src !== null && (
              <Image
                src={template.src}
                onLoad={template.onLoaded}
                onError={template.onFailed}
                pos="absolute"
                top={0}
                left={0}
                fit="contain"
                className="print-template"
                data-testid="print-template"
                style={{ height: PAPER_A5_PIXELS_HEIGHT, width: "auto", maxWidth: "none" }}
              />
            )}
            <Stack gap={0} h="100%" pos="relative" style={{ paddingTop: settings.margin, zIndex: 10 }}>
              {patient && <SubHeader patient={patient} form="isolated" />}
              {content}
            </Stack>
          </>
        )}
      </Paper>
    </Center>
  );
}
