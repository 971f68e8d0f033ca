// The secretary link and the laboratory relay as the doctor uses them: discovery and pairing with
// the station at reception, its bookings sent in, chat both ways, the ring, and laboratory results
// arriving through the relay and filed among the patient's papers; in English and in Arabic.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { OnlineServices } from "./fakes/online-services.mjs";
import { FakeRelay } from "./fakes/relay.mjs";
import { FakeSecretaryStation, appointment } from "./fakes/secretary-station.mjs";
import { programFolders } from "./support/program.mjs";
import { Session, eventually } from "./support/session.mjs";
import { hangBound, scaled } from "./support/timing.mjs";

const ACCOUNT_ID = `clinic-link-${process.pid}`;
// A /24 of its own: the program scans it for the station on the fixed port 8899, and other test
// files (and the C++ suites, on 127.0.0.x) may run at the same time with stations of their own.
const NETWORK = "127.0.5";
const LOCAL_IP = `${NETWORK}.1`;
const TOKEN = "clinic-token-e2e";
const PDF = Buffer.from("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
const MARKUP = `<img src=x onerror="window.__quillonInjected=1"><b>bold</b>`;

const TEXTS = {
  en: { pending: "Pending", chat: "Chat", ringed: "Ringed", connectedTitle: "Connected successfully", paperReceived: "Medical paper received successfully", entered: "New patient entered" },
  ar: { pending: "في الانتظار", chat: "المحادثة", ringed: "تم التنبيه", connectedTitle: "تم الاتصال بنجاح", paperReceived: "تم استلام الورقة الطبية بنجاح", entered: "دخل مريض جديد" },
};

/** Types a new name into the creatable picker of `testId` and creates it with Enter. */
async function createName(page, testId, name) {
  const field = page.getByTestId(testId).locator("input[type=text]");
  await field.click();
  await field.fill(name);
  await field.press("Enter");
  await page.getByTestId(testId).locator(".mantine-Pill-label").getByText(name, { exact: true }).waitFor();
}

/** A TCP port free on every address at this moment, for the program's LAN server. */
async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "0.0.0.0", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

describe("the secretary link and the laboratory relay", { timeout: hangBound(300_000) }, () => {
  /** @type {OnlineServices} */ let services;
  /** @type {FakeRelay} */ let relay;
  /** @type {FakeSecretaryStation} */ let station;
  /** @type {Session} */ let session;
  let root;
  let folders;
  const bookings = { en: [], ar: [] };

  before(async () => {
    services = await OnlineServices.start(`${NETWORK}.3`);
    services.connections["doctor-lab"] = [{ id: "lab-connection-1", name: "Laboratory" }];
    services.connections["doctor-pharmacy"] = [{ id: "pharmacy-connection-1" }];
    relay = await FakeRelay.start(`${NETWORK}.4`);
    station = await FakeSecretaryStation.start(`${NETWORK}.5`, ACCOUNT_ID);
    station.lanPort = await freePort();

    root = mkdtempSync(join(tmpdir(), "quillon-e2e-link-"));
    folders = programFolders(root);
    mkdirSync(folders.appDir, { recursive: true, mode: 0o700 });
    const settingsFile = join(folders.appDir, "station-settings.json");
    writeFileSync(settingsFile, JSON.stringify({ clinicAccountToken: TOKEN, clinicAccountId: ACCOUNT_ID }));
    chmodSync(settingsFile, 0o600);

    session = await Session.start("link", {
      root,
      env: {
        ...services.programEnvironment,
        QUILLON_RELAY_URL: relay.url,
        QUILLON_LAN_PORT: String(station.lanPort),
        QUILLON_LOCAL_IP: LOCAL_IP,
      },
    });
    // Counts the sounds the page plays (a headless browser may refuse to play them).
    await session.page.addInitScript(() => {
      window.__quillonSounds = 0;
      HTMLMediaElement.prototype.play = function play() {
        window.__quillonSounds += 1;
        return Promise.resolve();
      };
    });
  });

  after(async () => {
    await session?.close();
    await station?.close();
    await relay?.close();
    await services?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  const page = () => session.page;
  const sounds = () => page().evaluate(() => window.__quillonSounds);
  const notification = (text) => page().locator(".mantine-Notification-root", { hasText: text });

  it("opens one relay connection with the clinic's token and finds the secretary station", async () => {
    for (const lang of ["en", "ar"]) bookings[lang] = [appointment({ fullName: `${MARKUP} ${lang} patient` }), appointment({ fullName: `Omar ${lang}`, gender: "Male", price: 0 })];
    station.pendingAppointments = [...bookings.en, ...bookings.ar];
    await session.open("/");
    await session.waitForShell();
    await eventually(() => relay.connections.length === 1, "the relay connection");
    assert.deepEqual(relay.connections, [{ token: TOKEN, version: "3.3.18" }]);
    assert.deepEqual(
      services.requests.filter((request) => request.path.startsWith("/connections/")).map((request) => [request.path, request.authorization]),
      [
        ["/connections/doctor-lab", `Bearer ${TOKEN}`],
        ["/connections/doctor-pharmacy", `Bearer ${TOKEN}`],
      ],
    );

    const button = page().getByTestId("connection-status");
    await eventually(async () => (await button.getAttribute("data-status")) === "Disconnected", "the unlinked state");
    await button.click();
    await page().getByText("QR code").click();
    const qr = page().getByTestId("connection-qr");
    assert.equal(await qr.getAttribute("data-value"), LOCAL_IP);
    await session.screenshot("link-disconnected-en");
    await page().getByTestId("discover-secretary").click();
    await eventually(async () => (await button.getAttribute("data-status")) === "Connected", "pairing with the station", 30_000);
    assert.equal(await page().getByTestId("connection-title").textContent(), TEXTS.en.connectedTitle);
    // Paired, the QR section is gone; the station has this station's snapshot.
    assert.equal(await qr.count(), 0);
    assert.equal(station.requestsTo("/connect").length, 1);
    await session.screenshot("link-connected-en");
    await page().mouse.click(640, 600);
    await page().getByTestId("connection-popover").waitFor({ state: "hidden" });
  });

  for (const lang of ["en", "ar"]) {
    describe(`in ${lang === "en" ? "English" : "Arabic"}`, () => {
      const text = TEXTS[lang];

      before(async () => {
        if (lang === "ar") {
          assert.deepEqual(await session.invoke("set_locale", { locale: "ar" }), { status: 200, body: null });
          await session.open("/");
          await session.waitForShell();
          // An event pushed now shows that the reloaded page follows the program's events again
          // (the link loop, which sends the real state itself, held meanwhile).
          const status = page().getByTestId("connection-status");
          await session.withLinkHeld(async () => {
            await session.emit("connection-event", "Incompatible");
            await eventually(async () => (await status.getAttribute("data-status")) === "Incompatible", "the pushed status");
            await session.emit("connection-event", "Connected");
            await eventually(async () => (await status.getAttribute("data-status")) === "Connected", "the link after a reload");
          });
        }
      });

      it("shows the link as connected in its popover", async () => {
        await page().getByTestId("connection-status").click();
        const popover = page().getByTestId("connection-popover");
        assert.equal(await popover.getByTestId("connection-title").textContent(), text.connectedTitle);
        assert.equal(await popover.getByTestId("link-mark").getAttribute("data-mark"), "connected");
        assert.equal(await popover.getByTestId("discover-secretary").count(), 0);
        await session.screenshot(`link-connected-${lang}`);
        // A click outside closes it.
        await page().mouse.click(640, 600);
        await popover.waitFor({ state: "hidden" });
      });

      it("receives a chat message while the drawer is closed, as unread text with a sound, and answers it", async () => {
        const soundsBefore = await sounds();
        const sent = await station.post("/message", { message: `${MARKUP} from reception ${lang}` });
        assert.deepEqual(sent, { status: 200, body: "null" });
        await eventually(async () => (await page().getByTestId("chat-unread-count").getAttribute("data-count")) === "1", "one unread message");
        assert.equal(await sounds(), soundsBefore + 1);

        await page().getByRole("button", { name: text.chat }).click();
        const drawer = page().getByTestId("chat-drawer");
        const bubble = drawer.getByTestId("chat-message").last();
        await eventually(async () => (await bubble.textContent())?.includes(`${MARKUP} from reception ${lang}`), "the message as text");
        assert.equal(await drawer.locator("img, b").count(), 0, "no markup from the station is rendered");
        assert.equal(await page().evaluate(() => window.__quillonInjected), undefined);

        const input = drawer.getByTestId("chat-input");
        await input.fill(`On my way ${lang}`);
        await input.press("Enter");
        await eventually(() => station.requestsTo("/message").some((request) => JSON.parse(request.body).message === `On my way ${lang}`), "the message at the station");
        const groups = await drawer.getByTestId("chat-group").evaluateAll((nodes) => nodes.map((node) => node.getAttribute("data-type")));
        assert.deepEqual(groups.slice(-2), ["Received", "Sent"]);
        await session.screenshot(`link-chat-${lang}`);
        await page().keyboard.press("Escape");
        await drawer.waitFor({ state: "hidden" });
      });

      it("rings the secretary station", async () => {
        const rings = station.requestsTo("/ring").length;
        await page().getByTestId("ring-button").click();
        await notification(text.ringed).first().waitFor();
        await eventually(() => station.requestsTo("/ring").length === rings + 1, "the ring at the station");
      });

      it("lists the bookings and sends one in from the pending tab, its name shown as text", async () => {
        const [booking] = bookings[lang];
        await session.open("/");
        await session.waitForShell();
        await page().getByTestId("no-active-session").waitFor();
        const panel = page().getByTestId("today-visits-panel");
        // The list follows the station's pings: the one sent in before has left it.
        await eventually(
          async () => (await panel.getByText(`${text.pending} (${station.pendingAppointments.length})`).count()) === 1,
          "the pending bookings' count",
          15_000,
        );
        const row = panel.getByTestId("today-visit").filter({ hasText: booking.patient.fullName });
        await row.waitFor();
        assert.equal(await panel.getByTestId("today-visit").count(), station.pendingAppointments.length);
        assert.equal(await panel.locator("img, b").count(), 0, "no markup from the station is rendered");
        await session.screenshot(`link-pending-${lang}`);
        // Long names wrap: the table fits its panel at every window size, and each age badge shows its whole text.
        for (const size of [{ width: 1366, height: 768 }, { width: 1024, height: 768 }, { width: 800, height: 600 }]) {
          await page().setViewportSize(size);
          const fit = await panel.evaluate((element) => {
            const viewport = element.querySelector(".mantine-ScrollArea-viewport");
            const ages = [...element.querySelectorAll("[data-testid=today-visit] .mantine-Badge-label")].filter((label) => /\d/.test(label.textContent));
            return {
              overflow: viewport.scrollWidth - viewport.clientWidth,
              ages: ages.length,
              clipped: ages.filter((label) => label.scrollWidth > label.clientWidth || label.clientWidth === 0).map((label) => label.textContent),
            };
          });
          const at = `${lang} ${size.width}×${size.height}`;
          assert.ok(fit.overflow <= 0, `${at}: the pending table scrolls sideways by ${fit.overflow}px`);
          assert.equal(fit.ages, station.pendingAppointments.length, `${at}: every booked patient's age is shown`);
          assert.deepEqual(fit.clipped, [], `${at}: clipped ages`);
        }
        await page().setViewportSize({ width: 1280, height: 800 });

        await row.getByTestId("today-visit-play").click();
        await page().getByTestId("workspace").waitFor({ timeout: scaled(15_000) });
        assert.equal(await page().getByTestId("session-patient").innerText(), booking.patient.fullName);
        assert.equal(await page().evaluate(() => window.__quillonInjected), undefined);
        assert.equal(station.requestsTo(`/enter-patient/${booking.id}`).length, 1);
        const active = (await session.invoke("visits_active_session")).body;
        assert.equal(active.patient.id, booking.patient.id);
        assert.equal(active.session.id, booking.id);
        await notification(text.entered).first().waitFor();
        await eventually(() => station.requestsTo("/session-state").some((request) => request.body.includes(booking.id)), "the session state at the station");
      });

      it("sends the requested tests to the laboratory and shows its acknowledgement; unacknowledged, the send fails", async () => {
        const [booking] = bookings[lang];
        await page().getByTestId("tests-button").click();
        await createName(page(), "tests-picker", `CBC ${lang}`);
        const send = page().getByTestId("tests-window").locator("button[data-state]");
        assert.equal(await send.getAttribute("data-state"), "PendingSent");
        await send.click();
        await eventually(async () => (await send.getAttribute("data-state")) === "Succeed", "the laboratory's acknowledgement");
        // The patient as this station's record holds it.
        const { patient } = (await session.invoke("visits_active_session")).body;
        assert.equal(patient.id, booking.patient.id);
        assert.deepEqual(relay.eventsOf("request-tests").at(-1), {
          connectionId: "lab-connection-1",
          note: "",
          tests: [`CBC ${lang}`],
          patient: { id: patient.id, name: patient.fullName, birthDate: patient.birthDate, phoneNumber: patient.phoneNumber, gender: patient.gender },
        });
        await session.screenshot(`link-tests-sent-${lang}`);

        // A relay that never acknowledges: after 10 seconds the send has failed.
        relay.acknowledges = false;
        const clickedAt = performance.now();
        await send.click();
        await eventually(async () => (await send.getAttribute("data-state")) === "Failed", "the failed send", 20_000);
        assert.ok(performance.now() - clickedAt >= 9_500, "not before the 10 seconds");
        relay.acknowledges = true;
        await session.screenshot(`link-tests-failed-${lang}`);
        await page().keyboard.press("Escape");
        await page().getByRole("dialog").waitFor({ state: "detached" });
      });

      after(async () => {
        // The next language's patient opens a session of its own.
        const active = (await session.invoke("visits_active_session")).body;
        if (active) await session.invoke("visits_close_session", { id: active.session.id });
      });

      it("files a laboratory result among the patient's papers under a name of its own", async () => {
        const [booking] = bookings[lang];
        await session.open(`/patients/${booking.patient.id}`);
        // The booking's name, markup included, is shown as text.
        await page().getByText(booking.patient.fullName).first().waitFor();
        assert.equal(await page().evaluate(() => window.__quillonInjected), undefined);
        const rows = page().getByTestId("papers-table").getByRole("row");

        const assets = join(folders.mainDir, "assets");
        const before = readdirSync(assets);
        const acks = relay.eventsOf("tests-results-ack").length;
        relay.deliverResult({ file: PDF, connectionId: "lab-connection-1", patientId: booking.patient.id, fileName: "../../../../evil.pdf" });
        await eventually(() => relay.eventsOf("tests-results-ack").length === acks + 1, "the result's acknowledgement");
        assert.deepEqual(relay.eventsOf("tests-results-ack").at(-1), "lab-connection-1");
        await notification(text.paperReceived).first().waitFor();

        const added = readdirSync(assets).filter((name) => !before.includes(name));
        assert.equal(added.length, 1);
        assert.match(added[0], /^paper-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.pdf$/);
        // The sender's file name reached no folder.
        assert.equal(readdirSync(root, { recursive: true }).some((path) => String(path).includes("evil")), false);
        const papers = (await session.invoke("papers_list", { patientId: booking.patient.id })).body;
        assert.equal(papers.length, 1);
        assert.equal(papers[0].connectionId, "lab-connection-1");
        assert.ok(papers[0].filePath.endsWith(`/main/assets/${added[0]}`), papers[0].filePath);

        // The open patient page lists the new paper without a reload, and shows it.
        await eventually(async () => (await rows.count()) === 2, "the paper's row on the patient page");
        await session.dismissNotifications();
        await rows.nth(1).click();
        await page().getByTestId("paper-slide").first().waitFor();
        await session.screenshot(`link-result-paper-${lang}`);
        await page().keyboard.press("Escape");
      });
    });
  }
});

// A station whose clinic account identifier was never set (the settings file as the first start
// writes it): nobody pairs with it, and its connection control says why, in English and in Arabic.
describe("a station without a clinic account identifier", { timeout: hangBound(120_000) }, () => {
  const NOT_SET = {
    en: "The clinic account identifier is not set, so no secretary device can connect to this station.",
    ar: "لم يتم تعيين معرّف حساب العيادة، لذلك لا يمكن لأي جهاز سكرتير الاتصال بهذا الجهاز.",
  };
  /** @type {FakeSecretaryStation} */ let stranger;
  /** @type {Session} */ let session;
  let root;

  before(async () => {
    stranger = await FakeSecretaryStation.start("127.0.0.6", "");
    stranger.lanPort = await freePort();
    root = mkdtempSync(join(tmpdir(), "quillon-e2e-link-no-account-"));
    session = await Session.start("link-no-account", { root, env: { QUILLON_LAN_PORT: String(stranger.lanPort) } });
  });

  after(async () => {
    await session?.close();
    await stranger?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it("refuses a pairing with an empty identifier and changes nothing", async () => {
    const reply = await stranger.post("/connect", stranger.state);
    assert.deepEqual(reply, { status: 400, body: "null" });
    assert.equal((await stranger.send("GET", "/tests")).status, 403);
  });

  for (const lang of ["en", "ar"]) {
    it(`says in ${lang === "en" ? "English" : "Arabic"} that the identifier is not set`, async () => {
      if (lang === "ar") {
        await session.reopenInArabic();
      } else {
        await session.open("/");
        await session.waitForShell();
      }
      const button = session.page.getByTestId("connection-status");
      await eventually(async () => (await button.getAttribute("data-status")) === "Disconnected", "the unlinked state");
      await button.click();
      const popover = session.page.getByTestId("connection-popover");
      assert.equal(await popover.getByTestId("connection-no-account").textContent(), NOT_SET[lang]);
      await session.screenshot(`link-no-account-${lang}`);
      await session.page.mouse.click(640, 600);
      await popover.waitFor({ state: "hidden" });
    });
  }
});
