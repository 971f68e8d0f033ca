/**
 * Calls to the platform's plugins ("plugin:<name>|<command>"), each checked by the window's
 * permission list on the back end.
 */
import { invoke, leaving } from "../shell/backend";
import { finishPendingSaves } from "../utils/pendingSaves";
import { emptyStationSettings, type StationSettings } from "../utils/station";

export const app = {
  version: () => invoke<string>("plugin:app|version"),
};

export const processPlugin = {
  /** Restarts the program once what was typed and not yet stored has been sent. */
  restart: async () => {
    await leaving(() => finishPendingSaves());
    return invoke<null>("plugin:process|restart");
  },
};

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * After a restart was asked for: resolves once the restarted program serves the interface again.
 * It waits to see the old one gone first (it stops within moments of answering); should that
 * never be seen, it takes any answer after `graceMs`. Rejects after `timeoutMs`.
 */
export async function waitForRestartedProgram({ intervalMs = 100, graceMs = 3_000, timeoutMs = 60_000 } = {}): Promise<void> {
  const started = Date.now();
  let wentAway = false;
  while (Date.now() - started < timeoutMs) {
    const serving = await fetch("/", { cache: "no-store", signal: AbortSignal.timeout?.(1_000) }).then(
      (response) => response.ok,
      () => false,
    );
    if (!serving) wentAway = true;
    else if (wentAway || Date.now() - started >= graceMs) return;
    await sleep(intervalMs);
  }
  throw new Error("The program did not come back after its restart");
}

/** An update the server offers; `rid` names it for the install call. */
export type UpdateOffer = {
  rid: number;
  available: boolean;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
};

export const updater = {
  /** The offered update, or null when there is none; `signal` gives up waiting. */
  check: (signal?: AbortSignal) => invoke<UpdateOffer | null>("plugin:updater|check", {}, { signal }),
  /** Downloads the offered package, verifies its signature and installs it. */
  downloadAndInstall: (rid: number) => invoke<null>("plugin:updater|download_and_install", { rid }),
};

export type HttpRequest = {
  method?: string;
  headers?: Record<string, string>;
  timeoutMs?: number;
  /** Cancels the request (its answer is no longer wanted). */
  signal?: AbortSignal;
};
export type HttpResponse = { status: number; text: string };

type SentResponse = { status: number; statusText: string; url: string; headers: [string, string][]; rid: number };

function bodyText(body: unknown): string {
  if (typeof body === "string") return body;
  if (Array.isArray(body)) return new TextDecoder().decode(new Uint8Array(body as number[]));
  if (body instanceof ArrayBuffer) return new TextDecoder().decode(body);
  return body == null ? "" : JSON.stringify(body);
}

/**
 * A request through the platform's HTTP client (not the web view's network stack); only the
 * online-services host is allowed. With `timeoutMs` the request is cancelled and rejected after it;
 * with `signal`, when the signal aborts. A cancelled request stops waiting in the back end too, so
 * that it holds none of the window's connections to the program.
 */
export async function httpFetch(url: string, request: HttpRequest = {}): Promise<HttpResponse> {
  const rid = await invoke<number>("plugin:http|fetch", {
    clientConfig: {
      method: request.method ?? "GET",
      url,
      headers: Object.entries(request.headers ?? {}),
      data: null,
    },
  });
  const exchange = (async () => {
    const sent = await invoke<SentResponse>("plugin:http|fetch_send", { rid });
    const body = await invoke<unknown>("plugin:http|fetch_read_body", { rid: sent.rid });
    return { status: sent.status, text: bodyText(body) };
  })();
  const cancel = (reason: string, reject: (error: Error) => void) => {
    invoke("plugin:http|fetch_cancel", { rid }).catch(() => undefined);
    reject(new Error(`Request to ${url} ${reason}`));
  };
  const endings: Promise<never>[] = [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (request.timeoutMs) {
    const timeoutMs = request.timeoutMs;
    endings.push(new Promise<never>((_, reject) => (timer = setTimeout(() => cancel("timed out", reject), timeoutMs))));
  }
  const { signal } = request;
  let onAbort: (() => void) | undefined;
  if (signal) {
    endings.push(
      new Promise<never>((_, reject) => {
        onAbort = () => cancel("was cancelled", reject);
        if (signal.aborted) onAbort();
        else signal.addEventListener("abort", onAbort, { once: true });
      }),
    );
  }
  if (endings.length === 0) return exchange;
  try {
    return await Promise.race([exchange, ...endings]);
  } finally {
    clearTimeout(timer);
    if (signal && onAbort) signal.removeEventListener("abort", onAbort);
  }
}

/** The station's settings, kept by the platform; a station without them gets empty values. */
export async function loadStationSettings(): Promise<StationSettings> {
  try {
    const settings = await invoke<Partial<StationSettings> | null>("plugin:station|settings");
    return { ...emptyStationSettings, ...(settings ?? {}) };
  } catch {
    return emptyStationSettings;
  }
}

export { fsPlugin } from "./fs";
export { isDesktopWindow, webview, windowPlugin, type WebviewWindowOptions } from "./windows";
export { openFileDialog, pickFile, uploadPickedFile, acceptOf, type DialogFilter, type OpenDialogOptions, type PickedFile } from "./dialog";
export { opener, shell } from "./opener";
