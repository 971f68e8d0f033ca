// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Call = { url: string; init: RequestInit };

let calls: Call[];
let storage: Map<string, string>;
let location: { hash: string; pathname: string; search: string };
let replaceState: ReturnType<typeof vi.fn>;

class FakeEventSource {
  static instances: FakeEventSource[] = [];
  listeners = new Map<string, ((message: { data: string }) => void)[]>();
  closed = false;
  constructor(public url: string) {
    FakeEventSource.instances.push(this);
  }
  addEventListener(name: string, listener: (message: { data: string }) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), listener]);
  }
  close() {
    this.closed = true;
  }
  push(name: string, data: string) {
    for (const listener of this.listeners.get(name) ?? []) listener({ data });
  }
}

function reply(status: number, body: string): Response {
  return new Response(body, { status, headers: { "Content-Type": "application/json" } });
}

function answerWith(respond: (call: Call) => Promise<Response> | Response) {
  vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
    const call = { url, init };
    calls.push(call);
    return Promise.resolve().then(() => respond(call));
  });
}

async function load() {
  vi.resetModules();
  return { ipc: await import("./index"), bindings: await import("../bindings") };
}

// How a promise settled, counting every settlement.
async function outcome(promise: Promise<unknown>) {
  let settled = 0;
  let result: { ok: boolean; value: unknown } | undefined;
  await promise.then(
    (value) => {
      settled += 1;
      result = { ok: true, value };
    },
    (value) => {
      settled += 1;
      result = { ok: false, value };
    },
  );
  return { settled, ...result! };
}

beforeEach(() => {
  calls = [];
  storage = new Map();
  location = { hash: "", pathname: "/", search: "" };
  replaceState = vi.fn();
  FakeEventSource.instances = [];
  vi.stubGlobal("location", location);
  vi.stubGlobal("history", { state: null, replaceState });
  vi.stubGlobal("sessionStorage", {
    getItem: (key: string) => storage.get(key) ?? null,
    setItem: (key: string, value: string) => storage.set(key, value),
  });
  vi.stubGlobal("EventSource", FakeEventSource);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("window token", () => {
  it("moves from the address into session storage and leaves the visible address", async () => {
    location.hash = "#token=f00d";
    location.pathname = "/print/prescription";
    location.search = "?id=7";
    const { ipc } = await load();
    expect(ipc.windowToken()).toBe("f00d");
    expect(storage.get("quillon-token")).toBe("f00d");
    expect(replaceState).toHaveBeenCalledWith(null, "", "/print/prescription?id=7");

    location.hash = "";
    answerWith(() => reply(200, "null"));
    await ipc.invoke("app_data");
    expect((calls[0].init.headers as Record<string, string>).Authorization).toBe("Bearer f00d");
  });
});

describe("invoke", () => {
  beforeEach(() => storage.set("quillon-token", "t1"));

  it("posts the arguments and resolves with the parsed reply", async () => {
    const { bindings } = await load();
    answerWith((call) => reply(200, call.url === "/ipc/app_data" ? '{"localIp":"192.0.2.7"}' : "null"));
    await expect(bindings.commands.appData()).resolves.toEqual({ localIp: "192.0.2.7" });
    await expect(bindings.commands.setLocale("ar")).resolves.toBeUndefined();
    await expect(bindings.commands.uploadTemplate(undefined as unknown as string)).resolves.toBeUndefined();
    expect(calls.map((call) => [call.url, call.init.method, call.init.body])).toEqual([
      ["/ipc/app_data", "POST", "{}"],
      ["/ipc/set_locale", "POST", '{"locale":"ar"}'],
      ["/ipc/upload_template", "POST", "{}"],
    ]);
  });

  it("marks the calls started as the page goes away: they outlive the page and carry the mark", async () => {
    const { ipc, bindings } = await load();
    answerWith(() => reply(200, "null"));
    const sent = ipc.leaving(() => [bindings.commands.visitsSetExaminationNote("v1", "Wheeze"), bindings.commands.setLocale("ar")]);
    await bindings.commands.setLocale("en");
    await Promise.all(sent);
    expect(calls.map((call) => [call.url, call.init.keepalive, (call.init.headers as Record<string, string>)["X-Quillon-Leaving"]])).toEqual([
      ["/ipc/visits_set_examination_note", true, "1"],
      ["/ipc/set_locale", true, "1"],
      ["/ipc/set_locale", false, undefined],
    ]);
  });

  it("encodes the command name", async () => {
    const { ipc } = await load();
    answerWith(() => reply(200, '"/home/x.png"'));
    await expect(ipc.invoke("plugin:dialog|open", { multiple: false })).resolves.toBe("/home/x.png");
    expect(calls[0].url).toBe("/ipc/plugin%3Adialog%7Copen");
  });

  it("rejects with the raw rejection value of the back end", async () => {
    const { ipc } = await load();
    const cases: [number, string, unknown][] = [
      [400, '"invalid args `locale` for command `set_locale`: unknown variant `kr`, expected `en` or `ar`"',
        "invalid args `locale` for command `set_locale`: unknown variant `kr`, expected `en` or `ar`"],
      [404, '"Command Set_locale not found"', "Command Set_locale not found"],
      [400, '{"Generic":"no answer"}', { Generic: "no answer" }],
    ];
    for (const [status, body, value] of cases) {
      answerWith(() => reply(status, body));
      const result = await outcome(ipc.invoke("set_locale", { locale: "kr" }));
      expect(result).toEqual({ settled: 1, ok: false, value });
    }
  });

  it("rejects with an Error when the call cannot be made or answered", async () => {
    const { ipc } = await load();
    const failures: (() => Promise<Response> | Response)[] = [
      () => Promise.reject(new TypeError("Failed to fetch")),
      () => reply(401, '"Missing or invalid window token"'),
      () => reply(500, '"boom"'),
      () => reply(200, "<html>"),
      () => reply(400, "not json"),
      () => ({ status: 200, text: () => Promise.reject(new TypeError("connection reset")) }) as unknown as Response,
    ];
    for (const failure of failures) {
      answerWith(failure);
      const result = await outcome(ipc.invoke("get_settings"));
      expect(result.settled).toBe(1);
      expect(result.ok).toBe(false);
      expect(result.value).toBeInstanceOf(Error);
    }
  });

  it("gives up waiting when its signal aborts, and passes the signal to the request", async () => {
    const { ipc } = await load();
    // As fetch does: an abort of the signal rejects the pending request.
    answerWith(
      (call) =>
        new Promise<Response>((_, reject) =>
          call.init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
        ),
    );
    const controller = new AbortController();
    const waiting = outcome(ipc.invoke("plugin:updater|check", {}, { signal: controller.signal }));
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].init.signal).toBe(controller.signal);
    controller.abort();
    const result = await waiting;
    expect(result.settled).toBe(1);
    expect(result.ok).toBe(false);
    expect(result.value).toBeInstanceOf(Error);
  });

  it("settles every pending call once, whatever order the answers come in", async () => {
    const { ipc } = await load();
    const pending: ((response: Response) => void)[] = [];
    answerWith(() => new Promise<Response>((resolve) => pending.push(resolve)));
    const results = Array.from({ length: 20 }, (_, i) => outcome(ipc.invoke("get_settings", { i })));
    await vi.waitFor(() => expect(pending).toHaveLength(20));
    for (let i = 19; i >= 0; i--) pending[i](i % 3 === 0 ? reply(400, `"no ${i}"`) : reply(200, String(i)));
    const settled = await Promise.all(results);
    settled.forEach((result, i) =>
      expect(result).toEqual(i % 3 === 0 ? { settled: 1, ok: false, value: `no ${i}` } : { settled: 1, ok: true, value: i }),
    );
  });
});

describe("events", () => {
  beforeEach(() => storage.set("quillon-token", "t 2"));

  it("share one stream and reach every listener until it unlistens", async () => {
    const { bindings } = await load();
    const seen: unknown[] = [];
    const unlisten = await bindings.events.connectionEvent.listen((event) => seen.push(["a", event]));
    await bindings.events.connectionEvent.listen((event) => seen.push(["b", event.payload]));
    await bindings.events.sessionClosedEvent.listen((event) => seen.push(["c", event.payload]));
    expect(FakeEventSource.instances.map((source) => source.url)).toEqual(["/events?token=t%202"]);

    const source = FakeEventSource.instances[0];
    source.push("connection-event", '"Incompatible"');
    unlisten();
    source.push("connection-event", '"Connected"');
    source.push("session-closed-event", "[]");
    source.push("visit-deleted-event", "[]");
    expect(seen).toEqual([
      ["a", { event: "connection-event", payload: "Incompatible" }],
      ["b", "Incompatible"],
      ["b", "Connected"],
      ["c", []],
    ]);
  });

  it("once hears the first delivery only", async () => {
    const { bindings } = await load();
    const seen: unknown[] = [];
    await bindings.events.setMyLocalIpEvent.once((event) => seen.push(event.payload));
    FakeEventSource.instances[0].push("set-my-local-ip-event", '"192.0.2.9"');
    FakeEventSource.instances[0].push("set-my-local-ip-event", '""');
    expect(seen).toEqual(["192.0.2.9"]);
  });

  it("makes a fresh accessor on every read, and a per-window form", async () => {
    const { bindings } = await load();
    const first = bindings.events.sessionClosedEvent;
    expect(bindings.events.sessionClosedEvent).not.toBe(first);
    expect((first as unknown as Record<string, unknown>).other).toBeUndefined();
    const handle = { listen: vi.fn(async () => () => {}), once: vi.fn(), emit: vi.fn(async () => {}) };
    await bindings.events.paperAddedEvent(handle).listen(() => {});
    await bindings.events.paperAddedEvent(handle).emit([]);
    expect(handle.listen).toHaveBeenCalledWith("paper-added-event", expect.any(Function));
    expect(handle.emit).toHaveBeenCalledWith("paper-added-event", []);
  });
});
