// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as backend from "../test/fakeBackend";
import { renderPage } from "../test/providers";
import { notifications } from "@mantine/notifications";

vi.mock("./backend", () => import("../test/fakeBackend"));

const { Update, UPDATE_CHECK_TIMEOUT_MS } = await import("./Update");

function renderUpdate(locale = "en") {
  return renderPage(<Update />, { locale });
}

const offer = { rid: 4, available: true, version: "3.4.0", currentVersion: "3.3.18", date: null, body: null, rawJson: {} };

beforeEach(() => {
  backend.reset();
  backend.installStation();
  backend.serveAfterRestart();
});
afterEach(() => {
  cleanup();
  notifications.clean();
  vi.restoreAllMocks();
});

describe("the status bar's update button", () => {
  it("shows v and the running version when nothing newer is offered", async () => {
    renderUpdate();
    expect((await screen.findByText("v3.3.18")).textContent).toBe("v3.3.18");
  });

  it("shows the version when the update server cannot be reached", async () => {
    backend.replies.set("plugin:updater|check", () => Promise.reject("error sending request"));
    renderUpdate();
    expect(await screen.findByText("v3.3.18")).toBeTruthy();
  });

  it.each([
    ["en", "The update server could not be reached. Check the internet connection and try again."],
    ["ar", "تعذّر الوصول إلى خادم التحديثات. تحقّق من الاتصال بالإنترنت ثم حاول مجدداً."],
  ])("pressed while the update server refuses, asks again and says in %s that it cannot be reached", async (locale, text) => {
    backend.replies.set("plugin:updater|check", () => Promise.reject("error sending request"));
    renderUpdate(locale);
    await userEvent.click(await screen.findByText("v3.3.18"));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(backend.calls.filter((c) => c.name === "plugin:updater|check")).toHaveLength(2);
    expect(screen.getByTestId("app-version").dataset.loading).toBeUndefined();
  });

  it("pressed while the update server stays silent, says so once its time is up", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      backend.replies.set("plugin:updater|check", () => new Promise(() => undefined));
      renderUpdate();
      await userEvent.click(await screen.findByText("v3.3.18"));
      await vi.waitFor(() => expect(screen.getByTestId("app-version").dataset.loading).toBe("true"));
      await vi.advanceTimersByTimeAsync(UPDATE_CHECK_TIMEOUT_MS);
      expect(await screen.findByText(/The update server could not be reached/)).toBeTruthy();
      expect(screen.getByTestId("app-version").dataset.loading).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });

  it("pressed when nothing newer is offered, says the version is the latest", async () => {
    renderUpdate();
    await userEvent.click(await screen.findByText("v3.3.18"));
    expect(await screen.findByText("You are using the latest version")).toBeTruthy();
  });

  it("gives up a check still waiting when its page goes", async () => {
    backend.replies.set("plugin:updater|check", () => new Promise(() => undefined));
    const { unmount } = renderUpdate();
    await vi.waitFor(() => expect(backend.signals.get("plugin:updater|check")).toBeDefined());
    const signal = backend.signals.get("plugin:updater|check")!;
    expect(signal.aborted).toBe(false);
    unmount();
    expect(signal.aborted).toBe(true);
  });

  it.each([
    ["en", "Update to version 3.4.0"],
    ["ar", "تحديث إلى النسخة 3.4.0"],
  ])("offers a newer version (%s)", async (locale, text) => {
    backend.replies.set("plugin:updater|check", () => offer);
    renderUpdate(locale);
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("installs once on a double press, then restarts", async () => {
    backend.replies.set("plugin:updater|check", () => offer);
    let finish: () => void = () => undefined;
    backend.replies.set("plugin:updater|download_and_install", () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    backend.replies.set("plugin:process|restart", () => null);
    renderUpdate();
    const button = await screen.findByTestId("update-offer");
    fireEvent.click(button);
    fireEvent.click(button);
    await vi.waitFor(() => expect(backend.calls.some((c) => c.name === "plugin:updater|download_and_install")).toBe(true));
    fireEvent.click(button);
    await act(async () => finish());
    await vi.waitFor(() => expect(backend.calls.some((c) => c.name === "plugin:process|restart")).toBe(true));
    expect(await screen.findByText("Restarting the program...")).toBeTruthy();
    expect(backend.calls.filter((c) => c.name === "plugin:updater|download_and_install")).toEqual([
      { name: "plugin:updater|download_and_install", args: { rid: 4 } },
    ]);
  });

  it("keeps the offer and restarts nothing when the package is refused", async () => {
    backend.replies.set("plugin:updater|check", () => offer);
    backend.replies.set("plugin:updater|download_and_install", () => Promise.reject("signature verification failed"));
    renderUpdate();
    await userEvent.click(await screen.findByTestId("update-offer"));
    await vi.waitFor(() => expect(screen.getByTestId("update-offer").dataset.loading).toBeUndefined());
    expect(screen.getByText("Update to version 3.4.0")).toBeTruthy();
    expect(backend.calls.some((c) => c.name === "plugin:process|restart")).toBe(false);
    // A new press starts a new attempt.
    await userEvent.click(screen.getByTestId("update-offer"));
    await vi.waitFor(() =>
      expect(backend.calls.filter((c) => c.name === "plugin:updater|download_and_install")).toHaveLength(2),
    );
  });
});
