import { useEffect } from "react";
import { leaving } from "./backend";
import { finishPendingSaves } from "../utils/pendingSaves";

declare global {
  interface Window {
    /**
     * Sends every value still held by the page; resolves once all have been answered. The desktop
     * window calls it when it is asked to close, and closes when it resolves (or after a short wait).
     */
    __quillonFinishSaves?: () => Promise<void>;
  }
}

/** Sends what was typed and not yet stored, as requests that outlive the page. */
export function finishSavesAsPageLeaves(): Promise<void> {
  return leaving(() => finishPendingSaves()).then(() => undefined);
}

// Keys typed just before the window was closed may still be on their way to the page (the web
// view hands them over one at a time): the page waits until the typing has stopped this long,
// though never longer than the wait below, before it sends what it holds.
const QUIET_MS = 200;
const MAX_QUIET_WAIT_MS = 1500;
let lastInput = 0;
const noteInput = () => {
  lastInput = performance.now();
};

async function finishSavesOnceQuiet(): Promise<void> {
  const started = performance.now();
  while (performance.now() - lastInput < QUIET_MS && performance.now() - started < MAX_QUIET_WAIT_MS) {
    await new Promise((resolve) => setTimeout(resolve, QUIET_MS / 4));
  }
  await finishSavesAsPageLeaves();
}

/**
 * Values typed and not yet stored are sent when the page is hidden or unloaded (closing the tab or
 * window, a reload, a restart) and when the desktop window asks before it closes.
 */
export function usePageAwaySaves(): void {
  useEffect(() => {
    const onHidden = () => {
      if (document.visibilityState === "hidden") void finishSavesAsPageLeaves();
    };
    const onPageHide = () => void finishSavesAsPageLeaves();
    document.addEventListener("visibilitychange", onHidden);
    window.addEventListener("pagehide", onPageHide);
    document.addEventListener("keydown", noteInput, true);
    document.addEventListener("input", noteInput, true);
    window.__quillonFinishSaves = finishSavesOnceQuiet;
    return () => {
      document.removeEventListener("visibilitychange", onHidden);
      window.removeEventListener("pagehide", onPageHide);
      document.removeEventListener("keydown", noteInput, true);
      document.removeEventListener("input", noteInput, true);
      if (window.__quillonFinishSaves === finishSavesOnceQuiet) delete window.__quillonFinishSaves;
    };
  }, []);
}
