// The interface when things go wrong: online services that never answer, and a command that fails
// because the database is damaged. The doctor still gets a working frame, never a loader for good.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { SilentHost } from "./fakes/silent-host.mjs";
import { Session, eventually } from "./support/session.mjs";
import { hangBound, pastTimeOut } from "./support/timing.mjs";

// How long the start waits for the laboratory and pharmacy connections (src/shell/useInit.ts).
const CLOUD_TIMEOUT_MS = 5_000;
// The loader gives way within that wait, with room for the page's own start on a loaded machine
// (as loaded as it is when the time is judged).
const loaderBoundMs = () => pastTimeOut(CLOUD_TIMEOUT_MS, 2);

describe("the interface in trouble", { timeout: hangBound(180_000) }, () => {
  /** @type {SilentHost} */ let silent;
  /** @type {Session} */ let session;

  before(async () => {
    silent = await SilentHost.start("127.0.0.6");
    session = await Session.start("trouble", { env: { QUILLON_ONLINE_SERVICES_URL: silent.origin } });
  });

  after(async () => {
    await session?.close();
    await silent?.close();
  });

  it("works without the online services when they do not answer", async (t) => {
    const opened = performance.now();
    await session.open("/");
    await session.waitForShell();
    // The start waits a bounded time for the laboratory and pharmacy connections.
    const held = Math.round(performance.now() - opened);
    t.diagnostic(`loader held ${held} ms with silent online services`);
    assert.ok(held < loaderBoundMs(), `the loader held ${held} ms`);
    assert.ok(silent.connections > 0, "the program did try the online services");

    const version = session.page.getByTestId("app-version");
    await eventually(async () => (await version.textContent()) === "v3.3.18", "the version in the status bar");
    const navigation = session.page.getByRole("navigation");
    await navigation.getByRole("link", { name: "Finance", exact: true }).click();
    await session.page.getByTestId("finance-page").waitFor();
    await navigation.getByRole("link", { name: "Help", exact: true }).click();
    await session.page.getByText("We're here to help you").waitFor();

    // The assistant waits without an error, and closing it ends the wait.
    await session.page.getByTestId("assistant-button").click();
    await session.page.getByTestId("assistant-question").fill("dose?");
    await session.page.getByTestId("assistant-question").press("Enter");
    await session.page.getByText("Thinking...", { exact: true }).waitFor();
    await session.page.keyboard.press("Escape");
    await session.page.getByRole("dialog").waitFor({ state: "detached" });
    await navigation.getByRole("link", { name: "Patients", exact: true }).click();
    await session.page.getByRole("link", { name: "Add patient" }).waitFor();
    assert.deepEqual(session.pageErrors, []);
  });

  it("keeps answering commands however many pages ask the silent update server", async (t) => {
    // Each page asks for an update; the window has six connections to the program, and checks
    // left waiting would take them all.
    const navigation = session.page.getByRole("navigation");
    const asked = performance.now();
    for (const name of ["Visits", "Operations", "Medications", "Medical instructions", "Clinic data", "Finance", "Settings", "Home"]) {
      await navigation.getByRole("link", { name, exact: true }).click();
    }
    // The update checks these pages made, each waiting on the silent server until its time-out.
    const checks = await eventually(() => {
      const held = silent.heldSince(asked);
      return held.length > 0 && held;
    }, "the pages' update checks at the silent server");
    await session.page.getByTestId("assistant-button").click();
    for (const asked of ["first?", "second?"]) {
      await session.page.getByTestId("assistant-question").fill(asked);
      await session.page.getByTestId("assistant-question").press("Enter");
    }
    await session.page.keyboard.press("Escape");
    const started = performance.now();
    const status = await session.page.evaluate(async () => {
      const token = sessionStorage.getItem("quillon-token");
      const response = await fetch("/ipc/get_settings", { method: "POST", headers: { Authorization: `Bearer ${token}` }, body: "{}" });
      return response.status;
    });
    const took = Math.round(performance.now() - started);
    t.diagnostic(`a command answered in ${took} ms beside ${checks.length} waiting update checks`);
    assert.equal(status, 200);
    // Answered before the silent server's time-out ended any of those checks: a command queued
    // behind them would have waited for at least one to give up.
    const ended = checks.filter((check) => check.closedAt !== undefined);
    assert.equal(ended.length, 0, `the command answered after ${took} ms, when ${ended.length} of the checks had timed out`);
  });

  it("still shows the frame when a start-up command fails", async () => {
    // A damaged settings row: get_settings fails on every call from now on.
    const database = join(session.program.folders.mainDir, "database", "database.v2.db");
    execFileSync("sqlite3", ["-cmd", ".timeout 10000", database, `UPDATE "settings" SET "weekend_days" = 'not a list' WHERE "id" = 0;`]);
    const failed = await session.invoke("get_settings");
    assert.equal(failed.status, 400);
    assert.equal(typeof failed.body, "string", "rejected with a text");

    const opened = performance.now();
    await session.open("/");
    await session.waitForShell();
    const held = Math.round(performance.now() - opened);
    assert.ok(held < loaderBoundMs(), `the loader held ${held} ms`);
    // The frame shows with the defaults: English, left to right, and its links still lead on.
    assert.equal(await session.page.evaluate(() => getComputedStyle(document.documentElement).direction), "ltr");
    assert.equal(await session.page.getByRole("navigation").getByRole("link").first().getAttribute("aria-label"), "Home");
    await session.page.getByRole("navigation").getByRole("link", { name: "Visits", exact: true }).click();
    await session.page.getByTestId("visits-page").waitFor();
  });
});
