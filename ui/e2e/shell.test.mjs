// The frame as the doctor first meets it: start-up, navigation, the status bar, events pushed by
// the back end, and the Arabic interface.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { loadavg } from "node:os";
import { gzipSync } from "node:zlib";
import { OnlineServices } from "./fakes/online-services.mjs";
import { Session, eventually, recordFigures } from "./support/session.mjs";
import { measureWindowStart, windowsUnavailable } from "./support/window.mjs";
import { hangBound, scaled } from "./support/timing.mjs";

const NAVIGATION = [
  { label: "Home", arabic: "الرئيسية", path: "/", page: "HomePage" },
  { label: "Patients", arabic: "المرضى", path: "/patients", page: "PatientsPage" },
  { label: "Visits", arabic: "الزيارات", path: "/visits", page: "VisitsPage" },
  { label: "Operations", arabic: "العمليات الجراحية", path: "/operations", page: "OperationsPage" },
  { label: "Medications", arabic: "الأدوية", path: "/medications", page: "MedicationsPage" },
  { label: "Medical instructions", arabic: "التعليمات الطبية", path: "/instructions", page: "InstructionsPage" },
  { label: "Clinic data", arabic: "بيانات العيادة", path: "/clinic-data", page: "ClinicDataPage" },
  { label: "Finance", arabic: "المالية", path: "/finance", page: "FinancePage" },
  { label: "Settings", arabic: "الإعدادات", path: "/settings", page: "SettingsPage" },
  { label: "Help", arabic: "المساعدة", path: "/help", page: "HelpPage" },
];

/** The labels of the navigation rail, top to bottom. */
async function railLabels(page) {
  return page.getByRole("navigation").getByRole("link").evaluateAll((links) => links.map((link) => link.getAttribute("aria-label")));
}

describe("the interface shell", { timeout: hangBound(180_000) }, () => {
  /** @type {OnlineServices} */ let services;
  /** @type {Session} */ let session;
  const served = [];

  before(async () => {
    services = await OnlineServices.start("127.0.0.3");
    session = await Session.start("shell", { env: services.programEnvironment });
    // Notes, from the page's very first script, whether the full-screen loader was shown and the
    // writing direction when the navigation first appeared.
    await session.page.addInitScript(() => {
      new MutationObserver(() => {
        if (document.querySelector("[data-testid=global-loader]")) window.__quillonLoaderSeen = true;
        if (!window.__quillonFirstFrame && document.querySelector("nav a")) {
          window.__quillonFirstFrame = { dir: document.documentElement.dir, firstLink: document.querySelector("nav a").getAttribute("aria-label") };
        }
      }).observe(document, { childList: true, subtree: true, attributes: true });
    });
    session.page.on("response", async (response) => {
      const type = response.headers()["content-type"] ?? "";
      if (!/javascript|css|html/.test(type)) return;
      const body = await response.body().catch(() => null);
      if (body) served.push({ path: new URL(response.url()).pathname, type, bytes: body.length, gzip: gzipSync(body).length });
    });
  });

  after(async () => {
    await session?.close();
    await services?.close();
  });

  it("starts, shows the loader, then the frame, interactive within seconds", async (t) => {
    await session.open("/");
    await session.waitForShell();
    const interactiveAt = performance.now();
    assert.equal(await session.page.evaluate(() => window.__quillonLoaderSeen === true), true, "the loader was shown first");
    await session.page.getByTestId("no-active-session").waitFor();

    const started = session.program.startedAt;
    // The entry page names the main script and the style sheet; the screens' pieces come later.
    const entryPage = await (await fetch(`${session.origin}/`)).text();
    const named = (pattern) => served.find((file) => file.path === pattern.exec(entryPage)?.[1]);
    const figures = {
      // The headless start: the program's start to its "Interface:" line.
      programStartToInterfaceLineMs: Math.round(session.program.interfaces[0].at - started),
      programStartToShellInteractiveMs: Math.round(interactiveAt - started),
      bundle: served,
      bundleBytes: served.reduce((sum, file) => sum + file.bytes, 0),
      bundleGzipBytes: served.reduce((sum, file) => sum + file.gzip, 0),
      mainScript: named(/<script[^>]*src="([^"]+)"/),
      styleSheet: named(/<link[^>]*rel="stylesheet"[^>]*href="([^"]+)"/),
      // The test command runs this file alone; the load says what else the machine was doing.
      loadAverage: loadavg(),
    };
    recordFigures("start-up", figures);
    t.diagnostic(`program start to "Interface:" line (headless): ${figures.programStartToInterfaceLineMs} ms`);
    t.diagnostic(`program start to interactive shell: ${figures.programStartToShellInteractiveMs} ms`);
    t.diagnostic(`interface bundle: ${figures.bundleBytes} bytes (${figures.bundleGzipBytes} gzipped)`);
    t.diagnostic(`main script: ${figures.mainScript?.bytes} bytes (${figures.mainScript?.gzip} gzipped)`);
    // One script and one style sheet in the entry page; the main script holds no screen.
    assert.ok(figures.mainScript && figures.styleSheet, "the entry page's script and style sheet were served");
    assert.ok(figures.mainScript.bytes <= 1_000_000, `main script of ${figures.mainScript.bytes} bytes`);
    // A generous bound for a sanitizer build on two cores; the figure itself is what the report gives.
    assert.ok(figures.programStartToShellInteractiveMs < scaled(20_000), `${figures.programStartToShellInteractiveMs} ms`);
    await session.screenshot("main-frame-en");
  });

  it("starts its window close to a bare web view, to the first answered command", { timeout: hangBound(170_000) }, async (t) => {
    const unavailable = windowsUnavailable();
    if (unavailable) return t.skip(unavailable);
    const windowStart = await measureWindowStart();
    recordFigures("start-up", { windowStart });
    const { bareWindow, program } = windowStart;
    t.diagnostic(`bare window to first answered command: ${bareWindow.toFirstCommandMs} ms`);
    t.diagnostic(`program window to first answered command (${program.firstCommand}): ${program.toFirstCommandMs} ms (${program.toFirstCommandRatio}x)`);
    for (const [label, figures] of [["bare window", bareWindow], ["program", program]]) {
      t.diagnostic(
        `${label}: window opened ${figures.toWindowOpenedMs} ms, first request ${figures.toFirstRequestMs} ms, first command received ${figures.toFirstCommandSentMs} ms`,
      );
    }
    t.diagnostic(`window tree PSS: ${program.pssKb} KiB against ${bareWindow.pssKb} KiB (${program.pssRatio}x)`);
    // A wide bound: sanitizer builds on a busy machine; the figures are what the report gives.
    assert.ok(program.toFirstCommandRatio < 3, `${program.toFirstCommandRatio}x the bare window`);
    // The web content process is WebKit's own, whatever the build: composited layers would take it
    // to about 1.9 times the bare window's.
    const web = "WebKitWebProces";
    const webRatio = program.pssKbByProcess[web] / bareWindow.pssKbByProcess[web];
    t.diagnostic(`web content process PSS: ${program.pssKbByProcess[web]} KiB against ${bareWindow.pssKbByProcess[web]} KiB (${webRatio.toFixed(2)}x)`);
    assert.ok(webRatio < 1.6, `web content process at ${webRatio.toFixed(2)}x the bare window's`);
  });

  it("keeps its pages to the program's own origin with a Content-Security-Policy", async () => {
    const response = await session.page.goto(`${session.origin}/patients#token=${session.token}`);
    const policy = response.headers()["content-security-policy"] ?? "";
    for (const directive of ["default-src 'self'", "script-src 'self'", "img-src 'self' data: blob:", "frame-ancestors 'none'"]) {
      assert.ok(policy.includes(directive), `${directive} in ${policy}`);
    }
    await session.waitForShell();
    await session.page.getByRole("link", { name: "Add patient" }).waitFor();
    // Markup that slipped in could not load anything from elsewhere: the browser refuses it.
    const outside = "http://127.0.0.9:9/outside.png";
    const refused = await session.page.evaluate(
      (address) =>
        new Promise((resolve) => {
          document.addEventListener("securitypolicyviolation", (event) => resolve(event.effectiveDirective), { once: true });
          const picture = new Image();
          picture.src = address;
          document.body.append(picture);
          setTimeout(() => resolve(null), 5_000);
        }),
      outside,
    );
    assert.equal(refused, "img-src");
    // That refusal was this test's own; any other one fails the file at its end.
    await eventually(() => session.policyViolations.some((text) => text.includes(outside)), "the refusal in the console");
    session.policyViolations = session.policyViolations.filter((text) => !text.includes(outside));
  });

  it("leads every navigation link to its route without reloading the page", async () => {
    await session.markDocument();
    const navigation = session.page.getByRole("navigation");
    for (const { label, path, page } of NAVIGATION) {
      await navigation.getByRole("link", { name: label, exact: true }).click();
      await session.page.waitForURL((url) => url.pathname === path);
      if (page === "HelpPage") {
        await session.page.getByText("We're here to help you").waitFor();
      } else if (page === "ClinicDataPage") {
        await session.page.getByRole("tab", { name: "Tests", selected: true }).waitFor();
      } else if (page === "PatientsPage") {
        await session.page.getByRole("link", { name: "Add patient" }).waitFor();
      } else if (page === "OperationsPage") {
        await session.page.getByRole("link", { name: "Add surgery" }).waitFor();
      } else if (page === "SettingsPage") {
        await session.page.getByRole("tab", { name: "General", selected: true }).waitFor();
      } else if (page === "MedicationsPage") {
        await session.page.getByTestId("medications-page").waitFor();
      } else if (page === "HomePage") {
        await session.page.getByTestId("no-active-session").waitFor();
      } else if (page === "VisitsPage") {
        await session.page.getByTestId("visits-page").waitFor();
      } else if (page === "FinancePage") {
        await session.page.getByTestId("finance-page").waitFor();
      } else if (page === "InstructionsPage") {
        await session.page.getByTestId("instructions-page").waitFor();
      } else {
        await session.page.locator(`[data-testid=placeholder-page][data-page=${page}]`).waitFor();
      }
      // Each page mounts its own frame, which marks the link of the page's path as the active one.
      const active = await navigation.locator("a[data-active]").evaluateAll((links) => links.map((link) => link.getAttribute("href")));
      assert.deepEqual(active, [path], `active links on ${path}`);
    }
    assert.equal(await session.documentStillMarked(), true, "navigation stayed inside the page");
  });

  it("shows the running version in the status bar when no update is offered", async () => {
    const version = session.page.getByTestId("app-version");
    await eventually(async () => (await version.textContent()) === "v3.3.18", 'the status bar\'s "v3.3.18"');
    // The update server was asked for this program's target, architecture and version, and had nothing newer.
    assert.ok(services.updates.manifestRequests.includes("/updates/Quillon/linux/x86_64/3.3.18"), services.updates.manifestRequests.join());
  });

  it("follows events of the back end without a reload", async () => {
    await session.markDocument();
    const connection = session.page.getByTestId("connection-status");
    // The link loop sends the real state and address itself.
    await session.withLinkHeld(async () => {
      for (const status of ["NoNetwork", "Connected", "Disconnected"]) {
        await session.emit("connection-event", status);
        await eventually(async () => (await connection.getAttribute("data-status")) === status, `link state ${status}`);
      }
      await session.emit("set-my-local-ip-event", "127.0.0.42");
      await eventually(async () => (await session.page.getByTestId("local-ip").textContent()) === "127.0.0.42", "the new local address");
    });
    assert.equal(await session.documentStillMarked(), true, "the page was not reloaded");
  });

  it("opens a print page at once, and shows nothing for a path outside the table", async () => {
    await session.open("/print/prescriptions");
    // Nothing was asked to print: the page waits for its request.
    await session.page.getByText("Loading...").waitFor();
    assert.equal(await session.page.evaluate(() => window.__quillonLoaderSeen === true), false, "no loader on a print page");
    assert.equal(await session.page.getByRole("navigation").count(), 0, "print pages draw no frame");

    await session.open("/no/such/page");
    await session.page.getByTestId("global-loader").waitFor({ state: "detached" });
    assert.equal(await session.page.locator("#root").innerText(), "");
    assert.deepEqual(session.pageErrors, []);
  });

  it("turns to Arabic, right to left, when the locale is set to Arabic", async () => {
    await session.open("/");
    await session.waitForShell();
    assert.equal(await session.page.evaluate(() => document.documentElement.dir), "ltr");
    assert.deepEqual(await railLabels(session.page), NAVIGATION.map((link) => link.label));

    // The settings are read again when the window becomes visible again: the new language and
    // direction take effect without a reload.
    await session.markDocument();
    assert.deepEqual(await session.invoke("set_locale", { locale: "ar" }), { status: 200, body: null });
    await session.page.evaluate(() => window.dispatchEvent(new Event("visibilitychange")));
    await eventually(async () => (await session.page.evaluate(() => document.documentElement.dir)) === "rtl", 'dir="rtl"');
    assert.deepEqual(await railLabels(session.page), NAVIGATION.map((link) => link.arabic));
    assert.equal(await session.page.getByRole("button", { name: "المحادثة" }).count(), 1, "the status bar's chat button");
    assert.equal(await session.documentStillMarked(), true, "the page was not reloaded");
    // The rail stands on the start side: the right edge in Arabic.
    const rail = await session.page.getByRole("navigation").boundingBox();
    assert.ok(rail.x > 1280 / 2, `the rail is at x=${rail.x}`);
    await session.screenshot("main-frame-ar");

    // A new start of the window shows Arabic from the first frame on.
    await session.page.reload();
    await session.waitForShell();
    assert.deepEqual(await session.page.evaluate(() => window.__quillonFirstFrame), { dir: "rtl", firstLink: "الرئيسية" });
    await session.page.getByRole("navigation").getByRole("link", { name: "المساعدة", exact: true }).click();
    await session.page.getByText("نحن هنا لمساعدتك").waitFor();
    await session.screenshot("help-page-ar");
  });
});
