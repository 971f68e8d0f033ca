/**
 * The transport between this window and the back end's loopback server: command calls as
 * POST /ipc/<name> and pushed events over one shared /events stream, both with this window's
 * token. Screens use the generated bindings, which call these functions.
 */

import { isLeaving } from "./leaving";
import { TransportError } from "./transportFailure";

export { leaving } from "./leaving";

export { isTransportFailure } from "./transportFailure";

export type UnlistenFn = () => void;

/** What a listener receives; `payload` is the event's decoded JSON. */
export type BackendEvent<T> = { event: string; payload: T };
export type EventCallback<T> = (event: BackendEvent<T>) => void;

/** A window's own event functions (the per-window form of the bindings' event accessors). */
export interface WindowHandle {
  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
}

const TOKEN_KEY = "quillon-token";
/** Marks a call made while the page goes away. */
export const LEAVING_HEADER = "X-Quillon-Leaving";

/**
 * This window's token. The page is opened at …#token=<token>: the token moves into session
 * storage (so it survives reloads and in-page navigation) and leaves the visible address.
 */
export function windowToken(): string {
  const { location, history, sessionStorage } = globalThis;
  const hash = location?.hash ?? "";
  if (hash.length > 1) {
    const params = new URLSearchParams(hash.slice(1));
    const token = params.get("token");
    if (token !== null) {
      sessionStorage.setItem(TOKEN_KEY, token);
      params.delete("token");
      const rest = params.toString();
      history.replaceState(history.state, "", location.pathname + location.search + (rest ? `#${rest}` : ""));
    }
  }
  return sessionStorage?.getItem(TOKEN_KEY) ?? "";
}

export type InvokeOptions = {
  /**
   * Gives up waiting for the answer. Every call that waits holds one of the few connections the
   * window has to the program (six per host in Chromium and WebKit): a call that may wait long on
   * an outside server is given up once nobody needs its answer, or it can stall all the others.
   */
  signal?: AbortSignal;
};

/**
 * Calls the back end's command `name`. Resolves with the parsed reply; rejects with the raw
 * rejection value (usually a string) when the back end refuses the call (400, 404), and with an
 * Error when the call could not be made or answered (network, token, server failure, given up).
 */
export async function invoke<T>(name: string, args: Record<string, unknown> = {}, options: InvokeOptions = {}): Promise<T> {
  let status: number;
  let text: string;
  const headers: Record<string, string> = { "Content-Type": "application/json", Authorization: `Bearer ${windowToken()}` };
  const keepalive = isLeaving();
  if (keepalive) headers[LEAVING_HEADER] = "1";
  try {
    const response = await fetch(`/ipc/${encodeURIComponent(name)}`, {
      method: "POST",
      headers,
      body: JSON.stringify(args),
      signal: options.signal,
      keepalive,
    });
    status = response.status;
    text = await response.text();
  } catch (cause) {
    throw new TransportError(`The call of ${name} could not reach the back end`, { cause });
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (cause) {
    throw new TransportError(`The back end answered ${name} with status ${status} and a body that is not JSON`, { cause });
  }
  if (status >= 200 && status < 300) return value as T;
  if (status === 400 || status === 404) throw value;
  throw new TransportError(`The back end answered ${name} with status ${status}: ${typeof value === "string" ? value : text}`);
}

type Listener = (event: BackendEvent<unknown>) => void;

let source: EventSource | null = null;
// Handlers by event name; one stream listener per name dispatches to them.
const handlers = new Map<string, Set<Listener>>();

function deliver(event: string, payload: unknown): void {
  for (const handler of [...(handlers.get(event) ?? [])]) handler({ event, payload });
}

function stream(): EventSource {
  source ??= new EventSource(`/events?token=${encodeURIComponent(windowToken())}`);
  return source;
}

function subscribe(event: string, handler: Listener): UnlistenFn {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
    stream().addEventListener(event, (message) => {
      let payload: unknown;
      try {
        payload = JSON.parse((message as MessageEvent<string>).data);
      } catch {
        return;
      }
      deliver(event, payload);
    });
  }
  set.add(handler);
  return () => {
    set.delete(handler);
  };
}

/** Calls `handler` for every later delivery of `event`; resolves to the function that stops it. */
export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  return subscribe(event, handler as Listener);
}

/** As listen, for the first delivery only. */
export async function once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const unlisten = subscribe(event, (delivered) => {
    unlisten();
    (handler as Listener)(delivered);
  });
  return unlisten;
}

/** Hands an event to this window's own listeners; the back end pushes its events itself. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  deliver(event, payload ?? null);
}

/** Forgets the stream and every listener (tests). */
export function resetTransport(): void {
  source?.close();
  source = null;
  handlers.clear();
}

if (typeof window !== "undefined") windowToken();
