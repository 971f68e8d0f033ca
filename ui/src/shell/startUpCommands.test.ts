import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as backend from "../test/fakeBackend";

vi.mock("./backend", () => import("../test/fakeBackend"));

const { sendStartUpCommands, startUpCommand } = await import("./startUpCommands");

const count = (name: string) => backend.calls.filter((call) => call.name === name).length;

beforeEach(() => {
  backend.reset();
  backend.installStation();
});
// Whatever a test sent ahead and left untaken goes, so the next one starts with nothing sent.
afterEach(async () => {
  const names = ["appData", "getSettings", "visitsActiveSession", "getRxSettings", "frequenciesList"] as const;
  await Promise.allSettled(names.map((name) => startUpCommand(name)));
});

describe("start-up commands sent ahead", () => {
  it("hands each early answer to the first loader only; later loads call anew", async () => {
    sendStartUpCommands();
    const names = ["app_data", "get_settings", "visits_active_session", "get_rx_settings", "frequencies_list"];
    expect(names.map(count)).toEqual([1, 1, 1, 1, 1]);
    expect(await startUpCommand("getSettings")).toEqual(backend.settingsReply("en"));
    expect(count("get_settings")).toBe(1);
    await startUpCommand("getSettings");
    expect(count("get_settings")).toBe(2);
  });

  it("calls the back end when nothing was sent ahead", async () => {
    await startUpCommand("getSettings");
    await startUpCommand("getSettings");
    expect(count("get_settings")).toBe(2);
  });

  it("keeps a refusal for the loader that asks, without an unhandled rejection meanwhile", async () => {
    backend.replies.set("app_data", () => Promise.reject("database is gone"));
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      sendStartUpCommands();
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(unhandled).not.toHaveBeenCalled();
      await expect(startUpCommand("appData")).rejects.toBe("database is gone");
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});
