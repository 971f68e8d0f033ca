// One program and one browser page for a test file: the program starts with a fresh data folder,
// the page opens the main window's address, and both stop at the end.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after } from "node:test";
import { launchBrowser } from "./browser.mjs";
import { artifactsDir } from "./paths.mjs";
import { Program } from "./program.mjs";
import { patience, scaled } from "./timing.mjs";

/**
 * Polls `probe` until it returns a truthy value; the last value or failure is in the error.
 * `timeoutMs` is a quiet machine's, spent more slowly while the machine is busier (see timing.mjs).
 */
export async function eventually(probe, what, timeoutMs = 10_000, intervalMs = 50) {
  const spent = patience(timeoutMs);
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (spent()) throw new Error(`Timed out waiting for ${what} (last: ${String(last)})`);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

/** Goes to `path` inside the running interface, as a link of the navigation would. */
export async function navigate(page, path) {
  await page.evaluate((to) => {
    window.history.pushState({}, "", to);
    window.dispatchEvent(new PopStateEvent("popstate"));
  }, path);
}

const sessions = [];

// The interface works within its Content-Security-Policy: whatever a file's tests did, nothing
// that a page needed was refused. Checked once the file's own clean-up has run (a test that
// provokes a refusal on purpose removes it from `policyViolations`).
after(() => {
  for (const session of sessions) {
    assert.deepEqual(session.policyViolations, [], `the Content-Security-Policy refused something in ${session.name}`);
  }
});

export class Session {
  /**
   * @param {string} name names the artifacts; @param {Record<string,string>} env for the program;
   * `root` is a data folder prepared beforehand (see programFolders).
   */
  static async start(name, { env = {}, root } = {}) {
    // The browser is up before the program starts, as the window's web view would be.
    const browser = await launchBrowser();
    const program = new Program({ name, env, root });
    const session = new Session(name, program, browser);
    try {
      await program.waitForInterface();
    } catch (error) {
      await session.close();
      throw error;
    }
    return session;
  }

  constructor(name, program, browser) {
    this.name = name;
    this.program = program;
    this.browser = browser;
    this.page = browser.page;
    /** Uncaught errors and console errors of the page, for tests that must see none. */
    this.pageErrors = [];
    this.page.on("pageerror", (error) => this.pageErrors.push(error.message));
    /** What the Content-Security-Policy refused, in any window of the session (print windows too). */
    this.policyViolations = [];
    browser.context.on("console", (message) => {
      const text = message.text();
      // Stored markup with event attributes (hostile sheets and answers that tests store) is
      // reported as refused as soon as the sanitizer parses it, though it would never run: the
      // interface itself writes no such attribute, so those reports say nothing about it.
      if (/Content Security Policy/i.test(text) && !text.startsWith("Executing inline event handler")) {
        this.policyViolations.push(text);
      }
    });
    sessions.push(this);
  }

  /** The latest interface the program announced (a restart announces a new one). */
  get interface() {
    return this.program.interfaces.at(-1);
  }

  get origin() {
    return this.interface.origin;
  }

  get token() {
    return this.interface.token;
  }

  /** Opens `route` as the main window does: the token in the address's fragment. */
  async open(route = "/") {
    await this.page.goto(`${this.origin}${route}#token=${this.token}`);
  }

  /** Waits until the loader has given way to the frame and its navigation answers clicks. */
  async waitForShell(quietTimeoutMs = 30_000) {
    const timeoutMs = scaled(quietTimeoutMs);
    const navigation = this.page.getByRole("navigation");
    await navigation.waitFor({ state: "visible", timeout: timeoutMs });
    await this.page.getByTestId("global-loader").waitFor({ state: "detached", timeout: timeoutMs });
    await navigation.getByRole("link").first().click({ trial: true, timeout: timeoutMs });
  }

  /** A command call through the loopback contract, outside the page (setting up a test). */
  async invoke(command, args = {}) {
    const response = await fetch(`${this.origin}/ipc/${encodeURIComponent(command)}`, {
      method: "POST",
      headers: { Authorization: `Bearer ${this.token}`, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    return { status: response.status, body: text ? JSON.parse(text) : null };
  }

  /** Calls one of the program's test-only routes. */
  async testHook(route, body) {
    const response = await fetch(`${this.origin}/test/${route}`, {
      method: "POST",
      headers: { Authorization: `Bearer ${this.token}`, "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (response.status !== 200) throw new Error(`${route} ${JSON.stringify(body)}: ${response.status} ${await response.text()}`);
  }

  /** Pushes a back-end event to the windows through the program's test-only route. */
  async emit(event, payload = null) {
    await this.testHook("emit", { event, payload });
  }

  /**
   * Runs `steps` with the link loop held: the events it sends every five seconds (the local
   * address, the link's state) cannot overwrite those the steps push.
   */
  async withLinkHeld(steps) {
    await this.testHook("hold-link", { held: true });
    try {
      return await steps();
    } finally {
      await this.testHook("hold-link", { held: false });
    }
  }

  /** Switches the program to Arabic and starts the window anew at "/", laid out right to left. */
  async reopenInArabic() {
    assert.deepEqual(await this.invoke("set_locale", { locale: "ar" }), { status: 200, body: null });
    await this.open("/");
    await this.page.reload();
    await this.waitForShell();
    await eventually(async () => (await this.page.evaluate(() => document.documentElement.dir)) === "rtl", 'dir="rtl"');
  }

  /** Marks the current document, so that a test can tell whether the page was reloaded since. */
  async markDocument() {
    await this.page.evaluate(() => {
      window.__quillonE2eMark = true;
    });
  }

  async documentStillMarked() {
    return this.page.evaluate(() => window.__quillonE2eMark === true);
  }

  /**
   * Print pages print 250 ms after they show and close when printing ends: in every page opened
   * from now on, both are only noted (`window.__printed` holds the times, `window.__closed` is set).
   */
  async notePrinting() {
    await this.page.context().addInitScript(() => {
      window.__printed = [];
      window.print = () => window.__printed.push(performance.now());
      window.close = () => {
        window.__closed = true;
      };
    });
  }

  /**
   * Closes the notifications on screen. A pointer resting on one pauses its own closing, so a
   * click aimed at what lies beneath could otherwise wait on it for good.
   */
  async dismissNotifications() {
    const notifications = this.page.locator(".mantine-Notification-root");
    for (const close of await this.page.locator(".mantine-Notification-closeButton").all()) {
      await close.click().catch(() => undefined);
    }
    await eventually(async () => (await notifications.count()) === 0, "the notifications to close");
  }

  /** A screenshot of the whole window, kept under the artifacts folder. */
  async screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    const path = join(artifactsDir, `${name}.png`);
    // The pointer leaves the rail, so that no tooltip covers the frame.
    await this.page.mouse.move(640, 400);
    await this.page.getByRole("tooltip").waitFor({ state: "detached", timeout: scaled(2_000) }).catch(() => undefined);
    // Transitions under way (a viewer opening) end first; endless ones (a loader's spin) do not end.
    await this.page.evaluate(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
          .map((animation) => animation.finished.catch(() => undefined)),
      ),
    );
    await this.page.screenshot({ path });
    return path;
  }

  async close() {
    await this.browser.close();
    await this.program.stop();
  }
}

/**
 * Adds `values` to the run's figures file (start-up time, bundle size), read by the report; members
 * recorded earlier in the run under other names stay.
 */
export function recordFigures(name, values) {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, `${name}.figures.json`);
  const earlier = existsSync(path) ? JSON.parse(readFileSync(path, "utf8")) : {};
  writeFileSync(path, `${JSON.stringify({ ...earlier, ...values }, null, 2)}\n`);
}
