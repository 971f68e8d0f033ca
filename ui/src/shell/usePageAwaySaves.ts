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
    window.__quillonFinishSaves = finishSavesAsPageLeaves;
    return () => {
      document.removeEventListener("visibilitychange", onHidden);
      window.removeEventListener("pagehide", onPageHide);
      if (window.__quillonFinishSaves === finishSavesAsPageLeaves) delete window.__quillonFinishSaves;
    };
  }, []);
}
