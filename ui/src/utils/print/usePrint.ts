import { useCallback } from "react";
import { isDesktopWindow, webview } from "../../plugins";
import { PAPER_A5_PIXELS_HEIGHT, PAPER_A5_PIXELS_WIDTH } from "../constants";
import { printKind, storePrintRequest, type PrintKind } from "./printRequest";
import type { PrintRequest } from "./types";

/** Opens the window labelled "print" at the page's route: a desktop window, or a browser window. */
export async function openPrintWindow(kind: PrintKind): Promise<void> {
  if (isDesktopWindow()) {
    // Refused while a print window is still open: that one finishes its own page.
    await webview
      .createWindow("print", {
        url: kind.route,
        title: kind.title,
        width: PAPER_A5_PIXELS_WIDTH,
        height: PAPER_A5_PIXELS_HEIGHT,
        focus: true,
        center: true,
      })
      .catch(() => undefined);
    return;
  }
  window.open(kind.route, "print", `popup,width=${PAPER_A5_PIXELS_WIDTH},height=${PAPER_A5_PIXELS_HEIGHT}`);
}

/** The print function: stores the request where the print window reads it and opens that window. */
export function usePrint(): (request: PrintRequest) => void {
  return useCallback((request: PrintRequest) => {
    storePrintRequest(request);
    const kind = printKind(request);
    if (kind) void openPrintWindow(kind);
  }, []);
}
