/**
 * What the desktop program's windows can do that a page in a plain browser cannot: open the print
 * window, print through the print dialog and close themselves. A page can tell which it is in.
 */
import { invoke } from "../shell/backend";

declare global {
  interface Window {
    /** Set by the desktop program's web view before any script of the page runs. */
    __QUILLON_DESKTOP__?: { label: string };
  }
}

/** Whether this page is shown by a window of the desktop program (not a browser tab). */
export function isDesktopWindow(): boolean {
  return typeof window !== "undefined" && window.__QUILLON_DESKTOP__ !== undefined;
}

/** Whether this page is the print window (the desktop's "print" window, or a browser tab at a print route). */
export function isPrintWindow(): boolean {
  if (typeof window === "undefined") return false;
  return window.__QUILLON_DESKTOP__?.label === "print" || window.location.pathname.startsWith("/print");
}

/**
 * Whether this page is the program's main window (the desktop's "main" window, or a browser tab at
 * any route but the print pages): what belongs to the station once, not to each window, happens there.
 */
export function isMainWindow(): boolean {
  if (typeof window === "undefined") return false;
  const desktop = window.__QUILLON_DESKTOP__;
  return desktop ? desktop.label === "main" : !isPrintWindow();
}

export type WebviewWindowOptions = {
  url: string;
  title: string;
  width: number;
  height: number;
  focus: boolean;
  center: boolean;
};

export const webview = {
  /** A new window `label` at a route of the interface; refused while a window of that label is open. */
  createWindow: (label: string, options: WebviewWindowOptions) =>
    invoke<null>("plugin:webview|create_webview_window", { options: { label, ...options } }),
  /** Prints this window's page; resolves when printing has ended (or the print dialog was cancelled). */
  print: () => invoke<null>("plugin:webview|print"),
};

export const windowPlugin = {
  /** Closes this window. */
  close: () => invoke<null>("plugin:window|close"),
};
