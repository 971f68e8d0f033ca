// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as backend from "../test/fakeBackend";

vi.mock("./backend", () => import("../test/fakeBackend"));

// The relay connections that start-up opens, never dialled.
const relayConnections: Array<{ url: string; query: unknown }> = [];
vi.mock("socket.io-client", () => ({
  io: (url: string, options: { query: unknown }) => {
    relayConnections.push({ url, query: options.query });
    return { on: () => undefined, off: () => undefined, disconnect: () => undefined, connected: false };
  },
}));

const { Core } = await import("./Core");

// The root fetches the screens and the frame's parts when they are first drawn. Compiled here once,
// they come in at once in every case, as in the window, where they are served ready.
await Promise.all([
  import("../pages/session/Workspace"),
  import("../pages/session/PreviousVisits"),
  import("../pages/session/TodayVisits"),
  import("../pages/session/VisitsFinancePages"),
  import("../pages/link/Bell"),
  import("../pages/link/Chat"),
  import("../pages/link/Connection"),
  import("../pages/prescribing/InstructionsMenu"),
  import("../pages/backup/Backup"),
  import("../pages/help/HelpPage"),
  import("../pages/print/PrintPages"),
]);

function openAt(path: string) {
  window.history.replaceState(null, "", path);
  return render(<Core />);
}

beforeEach(() => {
  relayConnections.length = 0;
  backend.reset();
  backend.installStation();
  localStorage.clear();
  document.documentElement.removeAttribute("dir");
});
afterEach(cleanup);

describe("start-up", () => {
  it("shows the loader until start-up settles, then the page with the version in the status bar", async () => {
    let release: () => void = () => undefined;
    backend.replies.set("app_data", () => new Promise((resolve) => (release = () => resolve({ connStatus: "Disconnected", localIp: "192.0.2.10", oldestVisitDatetime: "", paths: {} }))));
    openAt("/");
    expect(screen.getByTestId("global-loader")).toBeTruthy();
    await act(async () => release());
    expect(await screen.findByTestId("no-active-session")).toBeTruthy();
    expect((await screen.findByTestId("app-version")).textContent).toBe("v3.3.18");
    expect(screen.getByTestId("local-ip").textContent).toBe("192.0.2.10");
  });

  it("still shows the pages when start-up fails", async () => {
    backend.replies.set("app_data", () => Promise.reject("database is gone"));
    openAt("/visits");
    expect(await screen.findByTestId("visits-page")).toBeTruthy();
    expect(screen.getByTestId("local-ip").textContent).toBe("");
  });

  it("shows a print page without the loader while start-up is still under way", async () => {
    backend.replies.set("app_data", () => new Promise(() => undefined));
    openAt("/print/prescriptions");
    expect(screen.queryByTestId("global-loader")).toBeNull();
    // Nothing was asked to print: the page waits for its request.
    expect(await screen.findByText("Loading...")).toBeTruthy();
    expect(screen.queryByTestId("global-loader")).toBeNull();
  });

  it("sends the start-up commands without one waiting for another", async () => {
    backend.replies.set("app_data", () => new Promise(() => undefined));
    openAt("/");
    // The start function's own settings and active-session loads leave while app_data is unanswered,
    // beside the same loads of the query cache.
    await vi.waitFor(() => {
      const count = (name: string) => backend.calls.filter((c) => c.name === name).length;
      expect([count("app_data"), count("get_settings"), count("visits_active_session")]).toEqual([1, 2, 2]);
    });
    expect(screen.getByTestId("global-loader")).toBeTruthy();
  });

  it("shows each screen of the route table once its piece has come in", async () => {
    openAt("/help");
    expect(await screen.findByText("We're here to help you")).toBeTruthy();
    cleanup();
    openAt("/nowhere");
    await vi.waitFor(() => expect(screen.queryByTestId("global-loader")).toBeNull());
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  it("turns the document right to left with Arabic texts when the settings say ar", async () => {
    backend.replies.set("get_settings", () => backend.settingsReply("ar"));
    openAt("/");
    await screen.findByTestId("no-active-session");
    expect(document.documentElement.dir).toBe("rtl");
    expect(screen.getByRole("link", { name: "المرضى" })).toBeTruthy();
  });

  it("reads medication names sorted by use and remembers that order", async () => {
    openAt("/");
    await screen.findByTestId("no-active-session");
    await vi.waitFor(() => expect(backend.calls.some((c) => c.name === "medications_list_all")).toBe(true));
    expect(backend.calls.find((c) => c.name === "medications_list_all")!.args).toEqual({ sortBy: "mentions DESC" });
    expect(localStorage.getItem("medicationsSortBy")).toBe("mentions DESC");
  });

  it.each([
    ["refused by the back end", " ASC", () => Promise.reject("invalid sort"), ["name ASC"], "name ASC"],
    ["taken", "name DESC", () => [], [], "name DESC"],
  ])("a stored medication order %s: %j", async (_, stored, answer, retried, kept) => {
    localStorage.setItem("medicationsSortBy", stored);
    backend.replies.set("medications_list_all", (args) =>
      args.sortBy === stored ? answer() : [{ id: "1", name: "Amoxicillin", mentions: 0 }, { id: "2", name: "Paracetamol", mentions: 3 }],
    );
    openAt("/");
    await screen.findByTestId("no-active-session");
    const asked = () => backend.calls.filter((c) => c.name === "medications_list_all").map((c) => c.args.sortBy);
    await vi.waitFor(() => expect(asked()).toEqual([stored, ...retried]));
    await vi.waitFor(() => expect(localStorage.getItem("medicationsSortBy")).toBe(kept));
  });

  it("keeps the stored medication order when the call could not be made at all", async () => {
    localStorage.setItem("medicationsSortBy", "mentions ASC");
    const failure = Object.assign(new Error("unreachable"), { name: "TransportError" });
    backend.replies.set("medications_list_all", () => Promise.reject(failure));
    openAt("/");
    await screen.findByTestId("no-active-session");
    // The query cache tries a call that could not be made again after a second, on a busy machine
    // before this point: every try keeps the stored order.
    const sorts = () => backend.calls.filter((c) => c.name === "medications_list_all").map((c) => c.args.sortBy);
    await vi.waitFor(() => expect(sorts().length).toBeGreaterThan(0));
    expect(new Set(sorts())).toEqual(new Set(["mentions ASC"]));
    expect(localStorage.getItem("medicationsSortBy")).toBe("mentions ASC");
  });

  it("skips the online steps when the station has no online-service addresses", async () => {
    openAt("/");
    await screen.findByTestId("no-active-session");
    expect(backend.calls.some((c) => c.name.startsWith("plugin:http|"))).toBe(false);
    expect(screen.getByTestId("relay-status").textContent).toBe("Disconnected");
  });

  it("asks the cloud for the connections with the account token when the station has its address", async () => {
    backend.replies.set("plugin:station|settings", () => ({ cloudUrl: "https://cloud.test", relayUrl: null, accountToken: "tok" }));
    const urls: unknown[] = [];
    backend.replies.set("plugin:http|fetch", (args) => {
      urls.push(args.clientConfig);
      return 1;
    });
    backend.replies.set("plugin:http|fetch_send", () => ({ status: 200, statusText: "OK", url: "", headers: [], rid: 2 }));
    backend.replies.set("plugin:http|fetch_read_body", () => '[{"id":"c1"}]');
    openAt("/");
    await screen.findByTestId("no-active-session");
    expect(urls).toEqual([
      { method: "GET", url: "https://cloud.test/connections/doctor-lab", headers: [["Authorization", "Bearer tok"]], data: null },
      { method: "GET", url: "https://cloud.test/connections/doctor-pharmacy", headers: [["Authorization", "Bearer tok"]], data: null },
    ]);
  });

  it("opens the relay connection in the main window only", async () => {
    backend.replies.set("plugin:station|settings", () => ({ cloudUrl: null, relayUrl: "https://relay.test", accountToken: "tok" }));
    openAt("/print/prescriptions");
    await vi.waitFor(() => expect(backend.calls.some((c) => c.name === "visits_active_session")).toBe(true));
    await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(relayConnections).toEqual([]);
    cleanup();
    openAt("/");
    await screen.findByTestId("no-active-session");
    await vi.waitFor(() => expect(relayConnections).toEqual([{ url: "https://relay.test", query: { token: "tok", version: "3.3.18" } }]));
  });
});

describe("the chat sound", () => {
  afterEach(() => {
    delete window.__QUILLON_DESKTOP__;
    vi.restoreAllMocks();
  });

  it.each([
    ["a browser tab of the pages", undefined, "/", 1],
    ["a browser tab of a print page", undefined, "/print/prescriptions", 0],
    ["the desktop's main window", "main", "/", 1],
    ["the desktop's print window", "print", "/print/report", 0],
  ])("plays in %s: %i time(s)", async (_, label, path, plays) => {
    if (label) window.__QUILLON_DESKTOP__ = { label };
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve());
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
    openAt(path);
    await vi.waitFor(() => expect(backend.listenerCount("message-received-event")).toBe(1));
    act(() => backend.emit("message-received-event", "the next patient is here"));
    expect(play).toHaveBeenCalledTimes(plays);
    // Every window keeps the message.
    expect(JSON.parse(localStorage.getItem("messages")!)).toMatchObject([{ type: "Received", value: "the next patient is here" }]);
  });
});

describe("back-end events", () => {
  it("change what the frame shows without a reload", async () => {
    openAt("/");
    await screen.findByTestId("no-active-session");
    await vi.waitFor(() => expect(backend.listenerCount("connection-event")).toBe(1));
    expect(screen.getByTestId("connection-status").dataset.status).toBe("Disconnected");
    act(() => backend.emit("connection-event", "Connected"));
    expect(screen.getByTestId("connection-status").dataset.status).toBe("Connected");
    act(() => backend.emit("set-my-local-ip-event", "192.0.2.77"));
    expect(screen.getByTestId("local-ip").textContent).toBe("192.0.2.77");
  });

  it("announce a patient sent in, in the window's current language, and reload the active session", async () => {
    backend.replies.set("get_settings", () => backend.settingsReply("ar"));
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.reject(new Error("no audio")));
    openAt("/");
    await screen.findByTestId("no-active-session");
    await vi.waitFor(() => expect(backend.listenerCount("patient-entered-event")).toBe(1));
    const before = backend.calls.filter((c) => c.name === "visits_active_session").length;
    act(() => backend.emit("patient-entered-event", null));
    expect(await screen.findByText("دخل مريض جديد")).toBeTruthy();
    expect(screen.getByText("منتهية")).toBeTruthy();
    await vi.waitFor(() =>
      expect(backend.calls.filter((c) => c.name === "visits_active_session").length).toBeGreaterThan(before),
    );
  });

  it("are unsubscribed when the window's interface unmounts", async () => {
    const view = openAt("/");
    await screen.findByTestId("no-active-session");
    await vi.waitFor(() => expect(backend.listenerCount("connection-event")).toBe(1));
    view.unmount();
    await vi.waitFor(() => expect(backend.listenerCount("connection-event")).toBe(0));
  });
});
