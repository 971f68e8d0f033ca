// @vitest-environment jsdom
import { notifications } from "@mantine/notifications";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { createStore } from "jotai";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appDataAtom, chatOpenedAtom, discoveringStatusAtom, initialAppData, popoverOpenedAtom, socketAtom } from "../../atoms";
import type { ConnStatusEnum } from "../../bindings";
import * as backend from "../../test/fakeBackend";
import { renderPage } from "../../test/providers";
import { emptyStationSettings, setStationSettings } from "../../utils/station";

vi.mock("../../ipc", async () => {
  const fake = await import("../../test/fakeBackend");
  return { ...fake, once: fake.listen };
});

const { Bell, Chat, Connection, useSocket } = await import(".");
const { groupMessages, readEntries } = await import("./useMessages");
const { resultPaths } = await import("./useSocket");

const callsOf = (name: string) => backend.calls.filter((call) => call.name === name).map((call) => call.args);

let plays = 0;
beforeEach(() => {
  backend.reset();
  localStorage.clear();
  plays = 0;
  vi.spyOn(window.HTMLMediaElement.prototype, "play").mockImplementation(async () => {
    plays += 1;
  });
  vi.spyOn(window.HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  notifications.clean();
  vi.restoreAllMocks();
  setStationSettings(emptyStationSettings);
});

function setStatus(store: ReturnType<typeof createStore>, connStatus: ConnStatusEnum, localIp = "192.0.2.10") {
  act(() => store.set(appDataAtom, { ...initialAppData, connStatus, localIp, paths: { ...initialAppData.paths, appDir: "/app", assetsDirPath: "/app/main/assets" } }));
}

describe("chat history", () => {
  it("groups consecutive entries of one type and ignores what is not an entry", () => {
    const entry = (id: string, type: "Sent" | "Received") => ({ id, datetime: "2026-01-01T10:00:00.000Z", type, value: id });
    const entries = [entry("a", "Sent"), entry("b", "Sent"), entry("c", "Received"), entry("d", "Sent")];
    expect(groupMessages(entries).map((group) => [group.type, group.messages.map((m) => m.id)])).toEqual([
      ["Sent", ["a", "b"]],
      ["Received", ["c"]],
      ["Sent", ["d"]],
    ]);
    for (const stored of [null, "text", { id: "x" }, 7]) expect(readEntries(stored)).toEqual([]);
    expect(readEntries([entry("a", "Sent"), { id: 1 }, { ...entry("b", "Received"), type: "Other" }])).toEqual([entry("a", "Sent")]);
  });
});

describe("Chat", () => {
  it("counts a message received while closed as unread and plays the sound; its markup shows as text", async () => {
    const { store } = renderPage(<Chat />);
    setStatus(store, "Connected");
    await waitFor(() => expect(backend.listenerCount("message-received-event")).toBe(1));
    act(() => backend.emit("message-received-event", "<img src=x onerror=alert(1)><b>hi</b>"));
    expect(screen.getByTestId("chat-unread-count").dataset.count).toBe("1");
    expect(plays).toBe(1);
    expect(JSON.parse(localStorage.getItem("messages")!)).toMatchObject([{ type: "Received", value: "<img src=x onerror=alert(1)><b>hi</b>" }]);

    act(() => store.set(chatOpenedAtom, true));
    const bubble = await screen.findByTestId("chat-message");
    expect(bubble.textContent).toContain("<img src=x onerror=alert(1)><b>hi</b>");
    expect(bubble.querySelector("img, b")).toBeNull();
    // Received while open and at the bottom: no sound, no count.
    await waitFor(() => expect(backend.listenerCount("message-received-event")).toBe(1));
    act(() => backend.emit("message-received-event", "second"));
    expect(plays).toBe(1);
    expect(await screen.findByText("second")).toBeTruthy();
  });

  it("sends what was typed, spaces included, and takes the entry back when the call fails", async () => {
    const { store } = renderPage(<Chat />);
    setStatus(store, "Connected");
    act(() => store.set(chatOpenedAtom, true));
    backend.replies.set("send_message", () => null);
    const input = await screen.findByPlaceholderText("Message");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(callsOf("send_message")).toEqual([]);
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.change(input, { target: { value: "<script>x</script>" } });
    fireEvent.click(screen.getByTestId("chat-send"));
    await waitFor(() => expect(callsOf("send_message")).toEqual([{ message: "   " }, { message: "<script>x</script>" }]));
    expect(screen.getAllByTestId("chat-group")).toHaveLength(1);
    expect((input as HTMLInputElement).value).toBe("");

    backend.replies.set("send_message", () => Promise.reject("invalid args"));
    fireEvent.change(input, { target: { value: "lost" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(await screen.findByText("Unable to send message")).toBeTruthy();
    await waitFor(() => expect(JSON.parse(localStorage.getItem("messages")!).map((e: { value: string }) => e.value)).toEqual(["   ", "<script>x</script>"]));
  });

  it.each([
    ["Disconnected", true],
    ["NoNetwork", false],
    ["Connected", false],
    ["Incompatible", false],
  ] as const)("in %s the input is disabled: %s", async (status, disabled) => {
    const { store } = renderPage(<Chat />);
    setStatus(store, status);
    act(() => store.set(chatOpenedAtom, true));
    expect((await screen.findByPlaceholderText("Message") as HTMLInputElement).disabled).toBe(disabled);
  });

  it("clears the history here and asks the station to clear after confirmation, whatever it answers", async () => {
    localStorage.setItem("messages", JSON.stringify([{ id: "1", datetime: "2026-01-01T10:00:00.000Z", type: "Sent", value: "old" }]));
    backend.replies.set("clear_chat", () => Promise.reject({ Generic: "no route to host" }));
    const { store } = renderPage(<Chat />);
    setStatus(store, "Connected");
    act(() => store.set(chatOpenedAtom, true));
    expect(await screen.findByText("old")).toBeTruthy();
    fireEvent.click(screen.getByTestId("chat-clear"));
    fireEvent.click(await screen.findByRole("button", { name: "Confirm" }));
    await waitFor(() => expect(screen.queryByText("old")).toBeNull());
    expect(callsOf("clear_chat")).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem("messages")!)).toEqual([]);
  });
});

describe("Bell", () => {
  it.each([
    ["Disconnected", false],
    ["NoNetwork", false],
    ["Connected", true],
    ["Incompatible", true],
  ] as const)("in %s it is enabled: %s", (status, enabled) => {
    const { store } = renderPage(<Bell iconSize={42} tooltipOffset={12} />);
    setStatus(store, status);
    expect((screen.getByTestId("ring-button") as HTMLButtonElement).disabled).toBe(!enabled);
  });

  it("rings and says so whether or not the station was reached", async () => {
    backend.replies.set("ring", () => null);
    const { store } = renderPage(<Bell iconSize={42} tooltipOffset={12} />);
    setStatus(store, "Connected");
    fireEvent.click(screen.getByTestId("ring-button"));
    expect(await screen.findByText("Ringed")).toBeTruthy();
    expect(callsOf("ring")).toEqual([{}]);
  });
});

describe("Connection", () => {
  it.each([
    ["NoNetwork", "red", "No wifi connection", "No Network connection", "red", "none", "red", true],
    ["Disconnected", "yellow", "Disconnected", "Disconnected", "green", "none", "red", false],
    ["Connected", "green", "Connected", "Connected successfully", "green", "connected", "green", undefined],
    ["Incompatible", "yellow", "Connected", "Versions not compatible", "green", "incompatible", "green", undefined],
  ] as const)("in %s: %s button, tooltip %s, heading %s", async (status, color, tooltip, title, network, mark, secretary, discoverDisabled) => {
    const { store } = renderPage(<Connection iconSize={42} />);
    setStatus(store, status);
    const button = screen.getByTestId("connection-status");
    expect(button.getAttribute("aria-label")).toBe(tooltip);
    expect(button.dataset.status).toBe(status);
    expect(button.style.getPropertyValue("--ai-color") + button.outerHTML).toContain(color);
    fireEvent.click(button);
    const popover = await screen.findByTestId("connection-popover");
    expect(within(popover).getByTestId("connection-title").textContent).toBe(title);
    expect(within(popover).getByTestId("link-bar-network").dataset.color).toBe(network);
    expect(within(popover).getByTestId("link-mark").dataset.mark).toBe(mark);
    expect(within(popover).getByTestId("link-bar-secretary").dataset.color).toBe(secretary);
    const discover = within(popover).queryByTestId("discover-secretary") as HTMLButtonElement | null;
    expect(discover === null ? undefined : discover.disabled).toBe(discoverDisabled);
  });

  it.each([
    ["en", "The clinic account identifier is not set, so no secretary device can connect to this station."],
    ["ar", "لم يتم تعيين معرّف حساب العيادة، لذلك لا يمكن لأي جهاز سكرتير الاتصال بهذا الجهاز."],
  ] as const)("in %s, says that the clinic account identifier is not set while unlinked", async (locale, text) => {
    setStationSettings({ ...emptyStationSettings, hasAccountId: false });
    const { store } = renderPage(<Connection iconSize={42} />, { locale });
    for (const status of ["Disconnected", "NoNetwork"] as const) {
      setStatus(store, status);
      if (!screen.queryByTestId("connection-popover")) fireEvent.click(screen.getByTestId("connection-status"));
      const popover = await screen.findByTestId("connection-popover");
      expect(within(popover).getByTestId("connection-no-account").textContent).toBe(text);
    }
    // Linked through an earlier pairing: nothing to warn of here.
    setStatus(store, "Connected");
    expect(screen.queryByTestId("connection-no-account")).toBeNull();
    // Set: no warning at all.
    cleanup();
    setStationSettings({ ...emptyStationSettings, hasAccountId: true });
    const set = renderPage(<Connection iconSize={42} />, { locale });
    setStatus(set.store, "Disconnected");
    fireEvent.click(screen.getByTestId("connection-status"));
    await screen.findByTestId("connection-popover");
    expect(screen.queryByTestId("connection-no-account")).toBeNull();
  });

  it("opens and closes its popover with its button, and says so while open", async () => {
    const { store } = renderPage(<Connection iconSize={42} />);
    setStatus(store, "Connected");
    const button = screen.getByTestId("connection-status");
    fireEvent.click(button);
    expect(await screen.findByTestId("connection-popover")).toBeTruthy();
    expect(store.get(popoverOpenedAtom)).toBe(true);
    fireEvent.click(button);
    await waitFor(() => expect(screen.queryByTestId("connection-popover")).toBeNull());
    expect(store.get(popoverOpenedAtom)).toBe(false);
  });

  it("discovers on request, spins while discovery runs and shows the address as a QR code only while disconnected", async () => {
    backend.replies.set("discover_secretary", () => null);
    const { store } = renderPage(<Connection iconSize={42} />);
    setStatus(store, "Disconnected", "10.0.0.7");
    fireEvent.click(screen.getByTestId("connection-status"));
    fireEvent.click(await screen.findByTestId("discover-secretary"));
    expect(callsOf("discover_secretary")).toEqual([{}]);
    act(() => store.set(discoveringStatusAtom, "Active"));
    expect(screen.getByTestId("discover-secretary").dataset.loading).toBe("true");
    act(() => store.set(discoveringStatusAtom, "Idle"));
    expect(screen.getByTestId("discover-secretary").dataset.loading).toBeUndefined();

    fireEvent.click(screen.getByText("QR code"));
    expect((await screen.findByTestId("connection-qr")).dataset.value).toBe("10.0.0.7");
    expect(screen.getByText("Ask secretary to scan this code to connect")).toBeTruthy();
    setStatus(store, "Connected", "10.0.0.7");
    expect(screen.queryByText("QR code")).toBeNull();
    // Back to Disconnected, the section the doctor opened is open again, with the new address.
    setStatus(store, "Disconnected", "10.0.0.8");
    expect((await screen.findByTestId("connection-qr")).dataset.value).toBe("10.0.0.8");
  });
});

/** A stand-in relay socket: handlers by event, and what the window emitted. */
function fakeSocket() {
  const handlers = new Map<string, (payload: unknown) => void>();
  const emitted: unknown[][] = [];
  return {
    connected: true,
    emitted,
    on: (event: string, handler: (payload: unknown) => void) => handlers.set(event, handler),
    off: (event: string) => handlers.delete(event),
    emit: (...args: unknown[]) => emitted.push(args),
    deliver: (event: string, payload: unknown) => handlers.get(event)?.(payload),
  };
}

function Receiver() {
  useSocket();
  return null;
}

describe("relay results", () => {
  it("names the stored file itself and keeps it relative to the application folder", () => {
    expect(resultPaths("/app", "/app/main/assets", "pdf", "u-1")).toEqual({ absolute: "/app/main/assets/paper-u-1.pdf", stored: "main/assets/paper-u-1.pdf" });
  });

  it("stores a result as a paper, then acknowledges it with its connection id and says so", async () => {
    backend.replies.set("plugin:fs|write_file", () => null);
    backend.replies.set("papers_create", () => null);
    const socket = fakeSocket();
    const { store } = renderPage(<Receiver />);
    setStatus(store, "Connected");
    act(() => store.set(socketAtom, socket as never));
    const file = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0x31]).buffer;
    await act(async () => socket.deliver("tests-results", { file, connectionId: "lab-1", patientId: "p-1", name: "../../etc/passwd" }));
    await waitFor(() => expect(socket.emitted).toEqual([["tests-results-ack", "lab-1"]]));
    const [write] = callsOf("plugin:fs|write_file");
    expect(write.path).toMatch(/^\/app\/main\/assets\/paper-[0-9a-f-]{36}\.pdf$/);
    expect(write.data).toBe(btoa("%PDF-1"));
    const [paper] = callsOf("papers_create") as { data: Record<string, unknown> }[];
    expect(paper.data).toMatchObject({ connectionId: "lab-1", patientId: "p-1", note: "", tests: [], file: (write.path as string).slice("/app/".length) });
    expect(paper.data.datetime).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00$/);
    expect(await screen.findByText("Medical paper received successfully")).toBeTruthy();
  });

  it.each([
    ["a JPEG whose fourth byte is E1", { file: new Uint8Array([0xff, 0xd8, 0xff, 0xe1, 0]).buffer, connectionId: "lab-1", patientId: "p-1" }],
    ["three bytes", { file: new Uint8Array([0x25, 0x50, 0x44]).buffer, connectionId: "lab-1", patientId: "p-1" }],
    ["no file", { connectionId: "lab-1", patientId: "p-1" }],
    ["a connection id that is no text", { file: new Uint8Array([0x89, 0x50, 0x4e, 0x47]).buffer, connectionId: { id: 1 }, patientId: "p-1" }],
  ])("drops %s without storing or acknowledging", async (_, result) => {
    const socket = fakeSocket();
    const { store } = renderPage(<Receiver />);
    setStatus(store, "Connected");
    act(() => store.set(socketAtom, socket as never));
    await act(async () => socket.deliver("tests-results", result));
    expect(backend.calls.filter((call) => call.name === "plugin:fs|write_file" || call.name === "papers_create")).toEqual([]);
    expect(socket.emitted).toEqual([]);
  });

  it.each(["plugin:fs|write_file", "papers_create"])("does not acknowledge when %s fails", async (failing) => {
    backend.replies.set("plugin:fs|write_file", () => null);
    backend.replies.set("papers_create", () => null);
    backend.replies.set(failing, () => Promise.reject("refused"));
    const socket = fakeSocket();
    const { store } = renderPage(<Receiver />);
    setStatus(store, "Connected");
    act(() => store.set(socketAtom, socket as never));
    await act(async () => socket.deliver("tests-results", { file: new Uint8Array([0x89, 0x50, 0x4e, 0x47]).buffer, connectionId: "lab-1", patientId: "p-1" }));
    await waitFor(() => expect(callsOf(failing)).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(socket.emitted).toEqual([]);
    expect(screen.queryByText("Medical paper received successfully")).toBeNull();
  });
});
