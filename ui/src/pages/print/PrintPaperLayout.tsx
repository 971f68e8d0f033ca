import { Box, Image, Paper, Stack, Text } from "@mantine/core";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { isDesktopWindow, webview, windowPlugin } from "../../plugins";
import type { RxSettings } from "../../bindings";
import { windowToken } from "../../ipc";
import { PAPER_A5_PIXELS_HEIGHT, PAPER_A5_PIXELS_WIDTH } from "../../utils/constants";
import { measureBlocks, PrintFlowView, type PrintBlock, type PrintFlow } from "./flow";
import { layoutMode, templateSource, type LayoutMode } from "./layout";
import { paginate, pagesOf } from "./pagination";
import { PrintPaperFooter, PrintPaperHeader, SubHeader } from "./PrintPaperParts";
import { useTemplatePicture, type TemplatePicture } from "./templatePicture";
import type { PrintPatient } from "../../utils/print/types";
import "./print.css";

/** How long the laid-out page shows before it is printed. */
export const PRINT_DELAY_MS = 250;

export type PrintPaperLayoutProps = {
  content: PrintFlow;
  settings: RxSettings<string[]>;
  patient?: PrintPatient | null;
  /** Run after printing has ended (the window is closing by then). */
  onPrinted?: () => void;
  /** Only the first page (a preview of what prints). */
  firstPageOnly?: boolean;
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

type SheetProps = {
  mode: LayoutMode;
  settings: RxSettings<string[]>;
  patient?: PrintPatient | null;
  template: TemplatePicture;
  /** Which page of how many (from 0); the header stands on the first only, the number shows when there are several. */
  page: number;
  pages: number;
  flow: ReactNode;
  /** The box the flow fills, to measure the room a page has. */
  roomRef?: RefObject<HTMLDivElement | null>;
  testId?: string;
};

/** One A5 sheet in the stored layout mode: the page's frame around its share of the content. */
function Sheet({ mode, settings, patient, template, page, pages, flow, roomRef, testId }: SheetProps) {
  // The room between the patient line and the footer (or the sheet's foot): never more than it holds.
  const room = (
    <Box ref={roomRef} style={{ flex: "1 1 0", minHeight: 0, overflow: "hidden" }} data-testid={testId && "print-room"}>
      {flow}
    </Box>
  );
  return (
    <Paper
      dir="ltr"
      p="lg"
      radius={0}
      pos="relative"
      className="print-sheet"
      // Pixels as such (not rem): the sheet is A5 whatever the window's font size.
      style={{ width: PAPER_A5_PIXELS_WIDTH, height: PAPER_A5_PIXELS_HEIGHT, overflow: "hidden", flexShrink: 0 }}
      data-testid={testId}
      data-mode={mode}
      data-page={page + 1}
      data-pages={pages}
    >
      {mode === "Base" ? (
        <Stack gap={0} h="100%" style={{ overflow: "hidden", borderRadius: "var(--mantine-radius-md)" }}>
          {page === 0 && <PrintPaperHeader settings={settings} />}
          {patient && <SubHeader patient={patient} form="banner" />}
          {room}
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
              data-testid={testId && "print-template"}
              style={{ height: PAPER_A5_PIXELS_HEIGHT, width: "auto", maxWidth: "none" }}
            />
          )}
          <Stack gap={0} h="100%" pos="relative" style={{ paddingTop: settings.margin, zIndex: 10 }}>
            {patient && <SubHeader patient={patient} form="isolated" />}
            {room}
          </Stack>
        </>
      )}
      {pages > 1 && (
        // In the sheet's own margin, below whatever the page holds.
        <Text className="print-page-number" data-testid={testId && "print-page-number"}>
          {`${page + 1} / ${pages}`}
        </Text>
      )}
    </Paper>
  );
}

type Plan = { key: string; starts: number[] };

/** What the pages depend on besides the blocks' own text: the sheet's parts and their sizes. */
function planKey(content: PrintFlow, settings: RxSettings<string[]>, patient: PrintPatient | null | undefined, fonts: number): string {
  return JSON.stringify([settings, patient?.fullName, patient?.gender, patient?.birthDate, content.frame.dir, content.blocks.map((block) => block.key), fonts]);
}

/**
 * Cuts the content into pages by laying it out once, unseen: the room of a first and of a later
 * sheet, and where each block lies in the flow. Rendered only until the pages are known.
 */
function useLaidOutPages(key: string, blocks: PrintBlock[]) {
  const [plan, setPlan] = useState<Plan | null>(null);
  const firstRoom = useRef<HTMLDivElement>(null);
  const laterRoom = useRef<HTMLDivElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const measuring = plan?.key !== key;

  // Before the screen is painted: the unseen layout never shows, and the pages show at once.
  useLayoutEffect(() => {
    if (!measuring || !frame.current || !firstRoom.current || !laterRoom.current) return;
    const { spans, edges } = measureBlocks(frame.current);
    const room = { first: firstRoom.current.getBoundingClientRect().height, rest: laterRoom.current.getBoundingClientRect().height };
    // Nothing laid out (a hidden preview, a page without layout): everything on one sheet, as drawn.
    const starts = room.first > 0 ? paginate(spans, room, edges) : [0];
    setPlan({ key, starts });
  }, [measuring, key]);

  const pages = plan ? pagesOf(blocks, plan.starts) : null;
  return { measuring, pages, refs: { firstRoom, laterRoom, frame } };
}

/** Bumped once the page's fonts have loaded: text measured before that may take other room. */
function useFontsRevision(): number {
  const [revision, setRevision] = useState(0);
  useEffect(() => {
    let live = true;
    void document.fonts?.ready.then(() => live && setRevision(1));
    return () => {
      live = false;
    };
  }, []);
  return revision;
}

/**
 * The A5 pages in the stored layout mode: one sheet while the content fits it, further sheets (each
 * with the patient line, the footer and its number) for what does not. In a print window the pages
 * print themselves once, shortly after they show.
 */
export function PrintPaperLayout({ content, settings, patient, onPrinted, firstPageOnly = false }: PrintPaperLayoutProps) {
  const printed = useRef(onPrinted);
  printed.current = onPrinted;

  const mode = layoutMode(settings.printPaperMode);
  const template = useTemplatePicture(templateSource(mode, settings.printPaperTemplatePath, windowToken()));
  const fonts = useFontsRevision();
  const { measuring, pages, refs } = useLaidOutPages(planKey(content, settings, patient, fonts), content.blocks);
  const laidOut = pages !== null;
  const started = useRef(false);

  // The layout is done once its pages are cut and its template drawn; it prints shortly after that, once.
  useEffect(() => {
    if (!isPrintPath() || !template.ready || !laidOut || started.current) return;
    // A page that goes away first (or strict mode's trial mount) prints nothing.
    const timer = setTimeout(() => {
      started.current = true;
      void printAndClose(() => printed.current?.());
    }, PRINT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [template.ready, laidOut]);

  const sheet = { mode, settings, patient, template };
  const unseen = { ...sheet, template: { ...template, src: null } };
  const shown = pages ? (firstPageOnly ? pages.slice(0, 1) : pages) : [];
  return (
    // The window's engine prints 90 pixels to the inch where the page is laid out at 96: the sheets
    // are drawn smaller on paper so that each fills its page as it fills the screen.
    <Box className={isDesktopWindow() ? "print-pages print-pages-desktop" : "print-pages"}>
      {shown.map((blocks, page) => (
        <Sheet key={page} {...sheet} page={page} pages={pages!.length} flow={<PrintFlowView flow={content} blocks={blocks} />} testId="print-paper" />
      ))}
      {measuring && (
        <div className="print-measure" aria-hidden>
          <Sheet {...unseen} page={0} pages={2} flow={null} roomRef={refs.firstRoom} />
          <Sheet {...unseen} page={1} pages={2} flow={null} roomRef={refs.laterRoom} />
          <Box w={PAPER_A5_PIXELS_WIDTH} p="lg" className="print-sheet">
            <PrintFlowView flow={content} frameRef={refs.frame} />
          </Box>
        </div>
      )}
    </Box>
  );
}
