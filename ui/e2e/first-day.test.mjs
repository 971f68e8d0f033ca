// A clinic's first day, offline, in English and in Arabic: the review of systems the program
// ships (seeded at the first start in the interface language, switched in the settings, ticked
// in a consultation), the notice of a fresh install that no backup was made yet, files picked in
// a plain browser that leave nothing behind in main/.temp nor in the next backup, the restart
// after a restore, a visit card's paper count following new papers, and the assistant and the
// update check saying plainly that their service cannot be reached.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { OnlineServices } from "./fakes/online-services.mjs";
import { SilentHost } from "./fakes/silent-host.mjs";
import { programFolders } from "./support/program.mjs";
import { Session, eventually, recordFigures } from "./support/session.mjs";
import { textsIn } from "./support/texts.mjs";
import { hangBound, pastTimeOut, scaled } from "./support/timing.mjs";

// How long the page waits for the assistant's answer and for the update check (src/shell/Ai.tsx,
// src/shell/Update.tsx).
const ASSISTANT_TIMEOUT_MS = 20_000;
const UPDATE_CHECK_TIMEOUT_MS = 10_000;

// A one-pixel PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);

const SYSTEMS = {
  en: ["General", "Eyes", "Ear, nose and throat", "Heart and vessels", "Lungs", "Digestion", "Urinary and genital", "Muscles and joints", "Skin", "Nerves", "Mind", "Glands", "Blood"],
  ar: [
    "الأعراض العامة",
    "العينان",
    "الأذن والأنف والحنجرة",
    "القلب والأوعية الدموية",
    "الجهاز التنفسي",
    "الجهاز الهضمي",
    "الجهاز البولي والتناسلي",
    "العضلات والمفاصل",
    "الجلد",
    "الجهاز العصبي",
    "الحالة النفسية",
    "الغدد الصماء",
    "الدم والعقد اللمفية",
  ],
};

// What each language's run ticks, switches off, and names its patient.
const PEOPLE = {
  en: { name: "Rami Khalil", symptom: "Fatigue", systemOff: "Skin", symptomOff: ["Nerves", "Tremor"], offSymptomOfOn: "Tremor" },
  ar: { name: "سلمى يوسف", symptom: "تعب وإرهاق", systemOff: "الجلد", symptomOff: ["الجهاز العصبي", "رعاش"], offSymptomOfOn: "رعاش" },
};

/** The names of the entries of a ZIP archive, read from its central directory. */
function zipEntryNames(file) {
  const bytes = readFileSync(file);
  let end = bytes.length - 22;
  while (end >= 0 && bytes.readUInt32LE(end) !== 0x06054b50) end -= 1;
  assert.ok(end >= 0, `${file} is a ZIP archive`);
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const names = [];
  for (let i = 0; i < count; i += 1) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extraLength = bytes.readUInt16LE(at + 30);
    const commentLength = bytes.readUInt16LE(at + 32);
    names.push(bytes.subarray(at + 46, at + 46 + nameLength).toString("utf8"));
    at += 46 + nameLength + extraLength + commentLength;
  }
  return names;
}

function tempFiles(session) {
  return readdirSync(join(session.program.folders.mainDir, ".temp"));
}

async function assertTempEmpty(session, after) {
  assert.deepEqual(tempFiles(session), [], `main/.temp is empty after ${after}`);
}

/** The backup dialog of the status bar and the settings' data tab on a fresh install. */
async function freshInstallNotice(session, t, language) {
  const { page } = session;
  await session.open("/");
  await session.waitForShell();
  const button = page.getByTestId("backup-button");
  assert.equal(await button.getAttribute("data-warning"), null, "no warning on the first day");
  await button.click();
  assert.equal(await page.getByTestId("last-backup").innerText(), t("noLastBackup"));
  await session.screenshot(`first-day-backup-notice-${language}`);
  await page.keyboard.press("Escape");
  await page.getByTestId("last-backup").waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => localStorage.getItem("last-backup")), null, "no time of a backup that was never made");
  await session.open("/settings");
  await session.waitForShell();
  await page.getByRole("tab", { name: t("dataAndBackup") }).click();
  assert.equal(await page.getByTestId("last-backup-date").innerText(), t("noLastBackup"));
}

/** The settings tab lists the shipped systems in order; one system and one symptom are switched off. */
async function switchSystems(session, t, language) {
  const { page } = session;
  const person = PEOPLE[language];
  await session.open("/settings");
  await session.waitForShell();
  await page.getByRole("tab", { name: t("reviewOfSystems") }).click();
  const controls = page.locator(".mantine-Accordion-control");
  await eventually(async () => (await controls.count()) === SYSTEMS[language].length, "the shipped systems in the settings");
  assert.deepEqual((await controls.allInnerTexts()).map((text) => text.trim()), SYSTEMS[language]);

  const item = (name) => page.locator(".mantine-Accordion-item").filter({ has: page.locator(".mantine-Accordion-control", { hasText: name }) });
  await controls.filter({ hasText: person.systemOff }).click();
  // The switch's input is hidden under its track: the click goes to the input itself.
  await item(person.systemOff).getByLabel(t("active"), { exact: true }).dispatchEvent("click");
  await eventually(async () => {
    const { body } = await session.invoke("systems_list");
    return body.find((system) => system.name === person.systemOff)?.isActive === false;
  }, "the system switched off");

  await controls.filter({ hasText: person.symptomOff[0] }).click();
  await item(person.symptomOff[0]).getByLabel(person.symptomOff[1], { exact: true }).dispatchEvent("click");
  await eventually(async () => {
    const { body } = await session.invoke("systems_list");
    const system = body.find((entry) => entry.name === person.symptomOff[0]);
    return system?.symptoms.find((symptom) => symptom.label === person.symptomOff[1])?.isActive === false;
  }, "the symptom switched off");
}

/**
 * A visit for a new patient; its review of systems offers what is switched on (`switched`: after
 * switchSystems), and a tick is stored.
 */
async function tickSymptom(session, t, language, switched = true) {
  const { page } = session;
  const person = PEOPLE[language];
  await session.open("/");
  await session.waitForShell();
  await page.getByTestId("no-active-session").waitFor();
  await page.getByTestId("open-new-session").click();
  await page.getByRole("dialog").getByRole("button", { name: t("add") }).click();
  await page.waitForURL((url) => url.pathname === "/patients/add");
  await page.getByLabel(t("fullName")).fill(person.name);
  await page.getByTestId("patient-age").fill("41");
  await page.getByRole("button", { name: t("addPatient"), exact: true }).click();
  await page.waitForURL((url) => url.pathname === "/");
  await page.getByTestId("workspace").waitFor();

  await page.getByTestId("review-of-systems-button").click();
  const review = page.getByTestId("review-of-systems");
  await review.getByText(SYSTEMS[language][0], { exact: true }).waitFor();
  for (const name of SYSTEMS[language]) {
    assert.equal(await review.getByText(name, { exact: true }).count(), switched && name === person.systemOff ? 0 : 1, name);
  }
  const offered = await review.getByText(person.offSymptomOfOn, { exact: true }).count();
  assert.equal(offered, switched ? 0 : 1, "a symptom is offered while switched on only");
  await session.screenshot(`first-day-review-of-systems-${language}`);
  await review.getByText(person.symptom, { exact: true }).click();
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });

  const { body: active } = await session.invoke("visits_active_session");
  const { body: systems } = await session.invoke("systems_list");
  const ticked = systems[0].symptoms.find((symptom) => symptom.label === person.symptom).id;
  await eventually(async () => {
    const { body } = await session.invoke("visits_get_session", { id: active.session.id });
    return body.symptomsIds.length === 1 && body.symptomsIds[0] === ticked;
  }, "the ticked symptom stored");
  return { visitId: active.session.id, patientId: active.session.patientId ?? active.patient?.id };
}

describe("the first day: the review of systems the program ships", { timeout: hangBound(300_000) }, () => {
  it("in English: seeded at the first start, switched in the settings, a symptom ticked and stored", async () => {
    const session = await Session.start("first-day-en");
    try {
      const t = textsIn("en");
      await freshInstallNotice(session, t, "en");
      await switchSystems(session, t, "en");
      await tickSymptom(session, t, "en");
      assert.deepEqual(session.pageErrors, []);
    } finally {
      await session.close();
    }
  });

  it("in Arabic: a database whose list is empty is seeded in the language of that start", async () => {
    const root = mkdtempSync(join(tmpdir(), "quillon-e2e-first-day-ar-"));
    try {
      // A clinic that already works in Arabic, from before the list was shipped.
      const earlier = await Session.start("first-day-ar-earlier", { root });
      assert.equal((await earlier.invoke("set_locale", { locale: "ar" })).status, 200);
      await earlier.close();
      const database = join(programFolders(root).mainDir, "database", "database.v2.db");
      execFileSync("sqlite3", ["-cmd", ".timeout 10000", database, 'DELETE FROM "symptoms"; DELETE FROM "systems";']);

      const session = await Session.start("first-day-ar", { root });
      try {
        const t = textsIn("ar");
        await freshInstallNotice(session, t, "ar");
        assert.equal(await session.page.evaluate(() => document.documentElement.dir), "rtl");
        await switchSystems(session, t, "ar");
        await tickSymptom(session, t, "ar");
        assert.deepEqual(session.pageErrors, []);
      } finally {
        await session.close();
      }
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
});

describe("the first day: files picked in a plain browser", { timeout: hangBound(300_000) }, () => {
  /** @type {Session} */ let session;
  const t = textsIn("en");
  let patientId;
  let desktop;

  before(async () => {
    session = await Session.start("first-day-uploads");
    desktop = join(session.program.folders.home, "Desktop");
    mkdirSync(desktop, { recursive: true });
    // A patient with a finished visit today, whose card counts the papers of its day.
    const { visitId, patientId: id } = await tickSymptom(session, t, "en", false);
    patientId = id ?? (await session.invoke("visits_get_session", { id: visitId })).body.patientId;
    assert.equal((await session.invoke("visits_close_session", { id: visitId })).status, 200);
  });

  after(async () => {
    await session?.close();
  });

  it("a paper leaves no upload behind, and the visit card counts it without a reload", async () => {
    const { page } = session;
    await session.open(`/patients/${patientId}`);
    await session.waitForShell();
    const card = page.getByTestId("history-visit").first();
    await card.getByText(t("testPaperCount", "0")).waitFor();
    await session.markDocument();

    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByRole("button", { name: t("addPaper") }).click()]);
    await chooser.setFiles({ name: "scan.png", mimeType: "image/png", buffer: PNG });
    await page.getByText(t("uploaded")).first().waitFor();
    await assertTempEmpty(session, "a paper upload");
    await card.getByText(t("testPaperCount", "1")).waitFor();

    // A paper that arrives from elsewhere: the event brings the count up too.
    const picked = join(session.program.folders.home, "result.png");
    writeFileSync(picked, PNG);
    const data = { file: picked, tests: [], note: "", connectionId: "", patientId, datetime: new Date().toISOString().replace(/\.\d+Z$/, "Z") };
    assert.equal((await session.invoke("papers_upload", { data })).status, 200);
    await session.emit("paper-added-event");
    await card.getByText(t("testPaperCount", "2")).waitFor();
    assert.equal(await session.documentStillMarked(), true, "no reload");
  });

  it("an import, a refused restore and a restore leave no upload behind, and the program says it restarts", async () => {
    const { page } = session;
    await session.open("/settings");
    await session.waitForShell();
    await page.getByRole("tab", { name: t("dataAndBackup") }).click();

    await page.getByRole("button", { name: t("upload"), exact: true }).click();
    const [importChooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByRole("menuitem", { name: t("medications") }).click()]);
    await importChooser.setFiles({ name: "medications.txt", mimeType: "text/plain", buffer: Buffer.from("Paracetamol\nIbuprofen\n") });
    await page.getByText(t("uploaded")).first().waitFor();
    await assertTempEmpty(session, "a medication import");

    const restore = async (file) => {
      const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByTestId("restore-backup").click()]);
      await chooser.setFiles(file);
      await page.getByRole("button", { name: t("confirm") }).click();
    };
    await restore({ name: "notes.zip", mimeType: "application/zip", buffer: Buffer.from("notes, not an archive") });
    await page.getByText(t("backupNotRestored", "notes.zip")).waitFor();
    await assertTempEmpty(session, "a refused restore");

    // A confirmation cancelled sends nothing.
    const [cancelled] = await Promise.all([page.waitForEvent("filechooser"), page.getByTestId("restore-backup").click()]);
    await cancelled.setFiles({ name: "kept.zip", mimeType: "application/zip", buffer: Buffer.from("not sent") });
    await page.getByRole("button", { name: t("cancel") }).click();
    await page.waitForTimeout(scaled(300));
    await assertTempEmpty(session, "a cancelled restore");

    assert.deepEqual(await session.invoke("export_backup"), { status: 200, body: null });
    const archive = join(desktop, readdirSync(desktop)[0]);
    const exported = readFileSync(archive);
    rmSync(archive);
    await session.markDocument();
    // The notice may come and go within a second: the page notes what it showed, across its reload.
    await page.evaluate(() => {
      new MutationObserver(() => {
        const notice = document.querySelector('[data-testid="restarting"]');
        if (notice) sessionStorage.setItem("quillon-e2e-restarting", notice.textContent ?? "");
      }).observe(document.body, { childList: true, subtree: true });
    });
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByTestId("restore-backup").click()]);
    await chooser.setFiles({ name: "backup.zip", mimeType: "application/zip", buffer: exported });
    await page.getByRole("button", { name: t("confirm") }).click();
    const confirmed = performance.now();
    await session.program.waitForInterface(2);
    const restarted = performance.now();
    // The page loads anew from the restarted program by itself.
    await eventually(async () => !(await session.documentStillMarked().catch(() => true)), "the page loaded anew", 20_000);
    await session.waitForShell();
    const back = performance.now();
    assert.equal(await page.evaluate(() => sessionStorage.getItem("quillon-e2e-restarting")), t("restarting"));
    // The figures go to the report, beside this file's own first start as a control; the waits
    // above are the bounds.
    const firstStart = session.program.interfaces[0].at - session.program.startedAt;
    recordFigures("first-day-restart", {
      restartMs: Math.round(restarted - confirmed),
      pageBackMs: Math.round(back - confirmed),
      firstStartToInterfaceLineMs: Math.round(firstStart),
    });
    await assertTempEmpty(session, "a restore");
  });

  it("the next backup holds no upload", async () => {
    // An upload left by a page that went away before using it is removed at the next start; one
    // on its way into a command is never archived.
    writeFileSync(join(session.program.folders.mainDir, ".temp", "upload-in-flight.zip"), "in flight");
    assert.deepEqual(await session.invoke("export_backup"), { status: 200, body: null });
    const names = zipEntryNames(join(desktop, readdirSync(desktop)[0]));
    assert.ok(names.includes(".temp/"), "the folder itself is kept");
    assert.deepEqual(names.filter((name) => name.startsWith(".temp/") && name !== ".temp/"), []);
    assert.ok(names.includes("database/database.v2.db"));
    assert.ok(names.some((name) => /^assets\/papers\/paper-.*\.jpg$/.test(name)), "the papers are kept");
  });
});

describe("the first day: online services that cannot be reached", { timeout: hangBound(300_000) }, () => {
  const cases = [
    ["refuses connections", "refused"],
    ["takes connections and never answers", "silent"],
  ];
  for (const [what, kind] of cases) {
    it(`the assistant and the version button say so when the service ${what}`, async () => {
      let origin;
      let close;
      if (kind === "refused") {
        // A service that was there and is gone: its port refuses.
        const services = await OnlineServices.start("127.0.0.8");
        origin = services.origin;
        await services.close();
        close = async () => undefined;
      } else {
        const silent = await SilentHost.start("127.0.0.9");
        origin = silent.origin;
        close = () => silent.close();
      }
      const session = await Session.start(`first-day-offline-${kind}`, { env: { QUILLON_ONLINE_SERVICES_URL: origin } });
      try {
        for (const language of ["en", "ar"]) {
          const t = textsIn(language);
          if (language === "ar") await session.reopenInArabic();
          else {
            await session.open("/");
            await session.waitForShell();
          }
          const { page } = session;

          await page.getByTestId("assistant-button").click();
          const dialog = page.getByRole("dialog");
          await dialog.getByText(t("tellaroAssistant")).first().waitFor();
          assert.equal(await page.getByTestId("assistant-question").getAttribute("placeholder"), t("tellaroAssistantDesc"));
          await page.getByTestId("assistant-question").fill("dose?");
          const asked = performance.now();
          await page.getByTestId("assistant-question").press("Enter");
          const notice = page.getByTestId("assistant-unreachable");
          await notice.waitFor({ timeout: pastTimeOut(ASSISTANT_TIMEOUT_MS, 0.25) });
          const assistantMs = performance.now() - asked;
          assert.equal(await notice.innerText(), t("assistantUnreachable"));
          assert.equal(await page.getByTestId("assistant-thinking").count(), 0);
          await session.screenshot(`first-day-assistant-${kind}-${language}`);
          await page.keyboard.press("Escape");
          await dialog.waitFor({ state: "detached" });

          const version = page.getByTestId("app-version");
          await eventually(async () => (await version.innerText()) === "v3.3.18", "the version in the status bar");
          const pressed = performance.now();
          await version.click();
          await page.getByText(t("updateServerUnreachable")).waitFor({ timeout: pastTimeOut(UPDATE_CHECK_TIMEOUT_MS, 0.5) });
          const updateMs = performance.now() - pressed;
          await session.dismissNotifications();
          recordFigures(`first-day-offline-${kind}-${language}`, { assistantMs: Math.round(assistantMs), updateCheckMs: Math.round(updateMs) });
          if (kind === "refused") {
            // Said before the page's own time-out, which is when a silent service is given up.
            assert.ok(
              assistantMs < ASSISTANT_TIMEOUT_MS && updateMs < UPDATE_CHECK_TIMEOUT_MS,
              `a refusal is said at once (${Math.round(assistantMs)}, ${Math.round(updateMs)} ms)`,
            );
          }
        }
        assert.deepEqual(session.pageErrors, []);
      } finally {
        await session.close();
        await close();
      }
    });
  }
});
