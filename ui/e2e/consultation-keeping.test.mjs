// What the doctor types reaches the visit it was typed in and no other, in English and in Arabic: a
// note typed and the page reloaded or closed at once is stored; a dictation running when an earlier
// visit is opened writes nothing there; a prescription line without a medication cannot be added;
// an operation's loss (a negative profit) is typed, stored and shown.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ok, openVisit, patientRecord } from "./support/clinic.mjs";
import { Session, eventually } from "./support/session.mjs";
import { textsIn } from "./support/texts.mjs";
import { boundByControl, hangBound, scaled } from "./support/timing.mjs";

const PEOPLE = {
  en: {
    name: "Samir Khoury",
    earlier: "Cough for a week",
    examination: "Wheeze on both sides",
    diagnosesNote: "Review in two weeks",
    dictated: "since Monday",
    late: "and fever at night",
    medication: "Salbutamol inhaler",
    frequency: "Every 6 hours",
  },
  ar: {
    name: "هدى نصر",
    earlier: "سعال منذ أسبوع",
    examination: "أزيز في الجهتين",
    diagnosesNote: "مراجعة بعد أسبوعين",
    dictated: "منذ يوم الاثنين",
    late: "مع حرارة ليلا",
    medication: "بخاخ سالبوتامول",
    frequency: "كل ست ساعات",
  },
};

const LOSS = -250000;

/**
 * A speech recogniser that hears what the test says through `window.__say`, told to every
 * recogniser the page ever made (a stopped one included), and a page that counts as online.
 */
function fakeSpeech() {
  Object.defineProperty(Navigator.prototype, "onLine", { get: () => true, configurable: true });
  const made = [];
  window.SpeechRecognition = class {
    constructor() {
      made.push(this);
      this.onresult = null;
      this.onend = null;
    }
    start() {}
    stop() {
      this.onend?.();
    }
  };
  window.__say = (text) => {
    for (const recogniser of made) recogniser.onresult?.({ results: [{ isFinal: false, 0: { transcript: text } }] });
  };
}

async function stored(session, id) {
  return ok(session, "visits_get_session", { id });
}

/** A patient with one finished visit (its history note written) and a visit being worked on. */
async function patientWithTwoVisits(session, person) {
  const patient = patientRecord({ fullName: person.name, birthDate: "1980-05-01T00:00:00Z", gender: "Male" });
  await ok(session, "patients_create", { data: patient, openSession: false });
  const earlierId = await openVisit(session, patient.id, 0);
  await ok(session, "visits_set_present_ill_history", { id: earlierId, presentIllHistory: person.earlier });
  await ok(session, "visits_close_session", { id: earlierId });
  const currentId = await openVisit(session, patient.id, 0);
  return { patientId: patient.id, earlierId, currentId };
}

/** A fresh start of the page at "/" (the visits were made behind its back). */
async function openWorkspace(session, visitId) {
  await session.open("/");
  // Opening "/" over "/" only changes the fragment: load the page anew.
  await session.page.reload();
  await session.waitForShell();
  await session.page.locator(`[data-testid=workspace][data-visit="${visitId}"]`).waitFor();
}

/** Types into a note and, within a second and without leaving the field, reloads or closes the page. */
async function noteSurvivesLeaving(session, person, { currentId }) {
  const { page } = session;
  await openWorkspace(session, currentId);

  const examination = page.getByTestId("examination-note");
  await examination.click();
  await page.keyboard.type(person.examination);
  await page.reload();
  await eventually(async () => (await stored(session, currentId)).examinationNote === person.examination, "the note stored across the reload");
  await session.waitForShell();
  await page.getByTestId("workspace").waitFor();
  assert.equal(await page.getByTestId("examination-note").inputValue(), person.examination);

  // A control: the same page closed with nothing typed in it.
  const control = await session.browser.context.newPage();
  await control.goto(`${session.origin}/#token=${session.token}`);
  await control.locator(`[data-testid=workspace][data-visit="${currentId}"]`).waitFor();
  const controlClosing = performance.now();
  await control.close({ runBeforeUnload: true });
  const controlMs = performance.now() - controlClosing;

  // The window closed right after typing, the cursor still in the field: the save does not hold it up.
  const note = page.getByTestId("diagnoses-note");
  await note.click();
  await page.keyboard.type(person.diagnosesNote);
  const closing = performance.now();
  await page.close({ runBeforeUnload: true });
  const closedIn = performance.now() - closing;
  await eventually(async () => (await stored(session, currentId)).diagnosesNote === person.diagnosesNote, "the note stored as the page closed", 5_000);
  assert.ok(closedIn < boundByControl(controlMs), `the page closed in ${Math.round(closedIn)} ms, one with nothing typed in ${Math.round(controlMs)} ms`);
  session.page = await session.browser.context.newPage();
  session.page.on("pageerror", (error) => session.pageErrors.push(error.message));
}

/** A dictation in the current visit, then the earlier visit opened: nothing is written there. */
async function dictationStaysInItsVisit(session, person, { earlierId, currentId }) {
  const { page } = session;
  await openWorkspace(session, currentId);
  const field = page.getByTestId("present-ill-history");
  await page.getByTestId("microphone-complaints-note").click();
  assert.equal(await page.getByTestId("microphone-complaints-note").getAttribute("data-listening"), "true");
  await page.evaluate((text) => window.__say(text), person.dictated);
  await eventually(async () => (await field.inputValue()) === ` ${person.dictated}`, "the dictated words in the field");

  await page.getByTestId("previous-visit").filter({ hasText: "1" }).click();
  await page.locator(`[data-testid=workspace][data-visit="${earlierId}"]`).waitFor();
  // Words still arriving are dropped, not written into the earlier visit.
  await page.evaluate((text) => window.__say(text), `${person.dictated} ${person.late}`);
  await page.waitForTimeout(scaled(300));
  assert.equal(await field.inputValue(), person.earlier);
  assert.equal(await page.getByTestId("microphone-complaints-note").getAttribute("data-listening"), "false");
  // Unlocked, the field taken and left: the earlier visit keeps its own text.
  await page.getByTestId("lock-toggle").click();
  await field.click();
  await page.getByTestId("examination-note").click();
  await page.evaluate((text) => window.__say(text), person.late);
  await page.waitForTimeout(scaled(300));
  assert.equal(await field.inputValue(), person.earlier);
  assert.equal((await stored(session, earlierId)).presentIllHistory, person.earlier);
  // What was dictated went to the visit it was dictated in.
  await eventually(async () => (await stored(session, currentId)).presentIllHistory === ` ${person.dictated}`, "the dictation stored in its own visit");

  await page.getByTestId("current-visit").click();
  await page.locator(`[data-testid=workspace][data-visit="${currentId}"]`).waitFor();
  assert.equal(await field.inputValue(), ` ${person.dictated}`);
  assert.equal(await page.getByTestId("workspace").getAttribute("data-locked"), "false");
}

/** A line with a frequency and no medication cannot be added; with one it is, and its picker stays shut. */
async function lineNeedsAMedication(session, person, { currentId }) {
  const { page } = session;
  await openWorkspace(session, currentId);
  const rows = page.getByTestId("prescription-row");
  assert.equal(await rows.count(), 1);
  const row = rows.first();
  const [medication, frequency] = await row.locator("input").all();
  await frequency.click();
  await frequency.fill(person.frequency);
  await frequency.press("Enter");
  await eventually(async () => (await frequency.inputValue()) === person.frequency, "the frequency taken");
  assert.equal(await row.getByTestId("row-add").isDisabled(), true, "no plus for a line without a medication");
  await frequency.press("Tab");
  await page.waitForTimeout(scaled(200));
  assert.equal(await rows.count(), 1, "Tab adds no line without a medication");
  assert.deepEqual((await stored(session, currentId)).medications, []);

  await medication.click();
  await medication.fill(person.medication);
  await medication.press("Enter");
  await eventually(async () => !(await row.getByTestId("row-add").isDisabled()), "the plus once the line has a medication");
  await row.getByTestId("row-add").click();
  await eventually(async () => (await rows.count()) === 2, "the line added");
  // The new line's picker has the cursor, and its list does not open over the lines above.
  const added = rows.nth(1).locator("input").first();
  await eventually(() => added.evaluate((input) => input === document.activeElement), "the cursor in the new line");
  await page.waitForTimeout(scaled(300));
  assert.equal(await page.getByRole("listbox").count(), 0);
  await eventually(async () => {
    const lines = (await stored(session, currentId)).medications.map(({ name, frequency }) => ({ name, frequency }));
    return JSON.stringify(lines) === JSON.stringify([{ name: person.medication, frequency: person.frequency }]);
  }, "the line stored as shown");
}

/** An operation's profit typed as a loss: kept in the box, stored and shown on its card. */
async function lossIsKept(session, t, { patientId }) {
  const { page } = session;
  const id = crypto.randomUUID();
  const operation = {
    id,
    patientId,
    surgeryName: "Tonsillectomy",
    hospitalName: "City Hospital",
    assistant: "",
    anesthetist: "",
    anesthesia: "",
    summary: "",
    price: 1000000,
    profit: 0,
    datetime: "2026-03-01T09:00:00Z",
    createdAt: "",
    status: "Finished",
  };
  await ok(session, "operations_create", { data: operation });
  await session.open(`/operations/edit/${id}`);
  await session.waitForShell();
  const profit = page.getByTestId("operation-form").getByLabel(t("profit"));
  await profit.fill(String(LOSS));
  await profit.press("Tab");
  assert.equal(await profit.inputValue(), "-250,000", "a loss stays in the box once left");
  await page.getByTestId("operation-form").getByRole("button", { name: t("save") }).click();
  // Saved, the form goes back to the page before it.
  await page.waitForURL((url) => !url.pathname.startsWith("/operations/edit"));
  await eventually(async () => (await ok(session, "operations_find_one", { id })).operation.profit === LOSS, "the loss stored");
  assert.equal((await ok(session, "operations_find_one", { id })).operation.price, 1000000);

  await session.open(`/operations/${id}`);
  await session.waitForShell();
  const card = page.getByTestId("operation-card");
  await eventually(async () => (await card.innerText()).includes("-250,000"), "the loss on the card");
}

async function keeping(session, language) {
  const t = textsIn(language);
  const person = PEOPLE[language];
  const visits = await patientWithTwoVisits(session, person);
  await noteSurvivesLeaving(session, person, visits);
  await dictationStaysInItsVisit(session, person, visits);
  await lineNeedsAMedication(session, person, visits);
  await session.screenshot(`consultation-keeping-${language}`);
  await lossIsKept(session, t, visits);
  await ok(session, "visits_close_session", { id: visits.currentId });
}

describe("what the doctor types is kept in its own visit", { timeout: hangBound(300_000) }, () => {
  /** @type {Session} */ let session;

  before(async () => {
    session = await Session.start("consultation-keeping");
    await session.page.context().addInitScript(fakeSpeech);
    const settings = (await session.invoke("get_settings")).body;
    const shown = { ...settings, showComplaints: true, showExamination: true };
    assert.equal((await session.invoke("set_settings", { data: shown })).status, 200);
  });

  after(async () => {
    await session?.close();
  });

  it("in English", async () => {
    await keeping(session, "en");
    assert.deepEqual(session.pageErrors, []);
  });

  it("in Arabic, right to left", async () => {
    await session.reopenInArabic();
    await keeping(session, "ar");
    assert.deepEqual(session.pageErrors, []);
  });
});
