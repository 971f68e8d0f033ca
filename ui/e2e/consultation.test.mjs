// A consultation as the doctor runs it, in English and then in Arabic: a visit opened for a new
// patient from the search, every section filled, a prescription written from a premade one and
// printed on the A5 page, the report and the test request printed, values surviving a reload, a
// refused value shown with its reason and the stored value back in its box, a pause and a resume
// from the today panel, a second visit refused while one is being worked on, the close, and the
// visit found on the visits page and counted on the finance page.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { artifactsDir } from "./support/paths.mjs";
import { Session, eventually } from "./support/session.mjs";
import { textsIn } from "./support/texts.mjs";
import { hangBound, scaled } from "./support/timing.mjs";

const PRICE = 25000;
// Beyond what a visit's price may be: the back end refuses it.
const TOO_DEAR = "3000000000";

const PEOPLE = {
  en: {
    name: "Maya Haddad",
    premade: "Tonsillitis",
    lines: [
      { name: "Amoxicillin 500mg", frequency: "Every 8 hours" },
      { name: "Paracetamol 1g", frequency: "When needed" },
    ],
    complaint: "Sore throat",
    history: "Three days of fever and pain on swallowing",
    positive: "Red tonsils",
    negative: "Rash",
    examination: "Enlarged tonsils with exudate",
    eyesight: "Clear lenses",
    diagnosis: "Acute tonsillitis",
    diagnosesNote: "Viral cause less likely",
    prescriptionNote: "Finish the whole course",
    test: "Throat swab",
    testsNote: "Before the first dose",
    report: "Rest at home for three days",
    symptom: "Fatigue",
  },
  ar: {
    name: "ليلى منصور",
    premade: "التهاب الأذن",
    lines: [
      { name: "أموكسيسيلين", frequency: "كل ثماني ساعات" },
      { name: "قطرة أذن", frequency: "مرتين يوميا" },
    ],
    complaint: "ألم في الأذن",
    history: "ألم منذ يومين مع حرارة",
    positive: "احمرار الطبلة",
    negative: "إفرازات",
    examination: "طبلة منتفخة",
    eyesight: "لا ملاحظات",
    diagnosis: "التهاب الأذن الوسطى",
    diagnosesNote: "متابعة بعد أسبوع",
    prescriptionNote: "بعد الأكل",
    test: "تحليل دم",
    testsNote: "صائم",
    report: "راحة في المنزل",
    // The shipped review of systems, untouched, turned Arabic with the language.
    symptom: "تعب وإرهاق",
  },
};

async function stored(session, id) {
  const { status, body } = await session.invoke("visits_get_session", { id });
  assert.equal(status, 200, JSON.stringify(body));
  return body;
}

async function activeVisitId(session) {
  const { body } = await session.invoke("visits_active_session");
  return body?.session.id ?? null;
}

/** The print window that `click` opens on `route`: its A5 page laid out and printed once. */
async function printedPage(session, click, route, picture) {
  const [popup] = await Promise.all([session.page.context().waitForEvent("page"), click()]);
  await popup.waitForURL((url) => url.pathname === route);
  const paper = popup.getByTestId("print-paper");
  await paper.waitFor();
  const box = await paper.boundingBox();
  assert.deepEqual([box.width, box.height], [559, 794], "an A5 page");
  await eventually(() => popup.evaluate(() => window.__printed.length === 1), "printed");
  let text = await paper.innerText();
  if (picture) {
    mkdirSync(artifactsDir, { recursive: true });
    await paper.screenshot({ path: join(artifactsDir, `${picture}.png`) });
  }
  await popup.close();
  return text;
}

/** Opens the number editor of `button`, types `value` and presses Enter; waits for it to close. */
async function enterNumber(page, button, value) {
  await page.getByTestId(button).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("textbox").fill(value);
  await dialog.getByRole("textbox").press("Enter");
  await dialog.waitFor({ state: "detached" });
}

/** The pill of a chosen name in the picker of `testId`. */
function chosen(page, testId, name) {
  return page.getByTestId(testId).locator(".mantine-Pill-label").getByText(name, { exact: true });
}

/** Types a new name into the creatable picker of `testId` and creates it with Enter. */
async function createName(page, testId, name) {
  const field = page.getByTestId(testId).locator("input[type=text]");
  await field.click();
  await field.fill(name);
  await field.press("Enter");
  await chosen(page, testId, name).waitFor();
}

async function openVisitForNewPatient(session, t, person) {
  const { page } = session;
  await session.open("/");
  await session.waitForShell();
  await page.getByTestId("no-active-session").waitFor();
  await page.getByTestId("open-new-session").click();
  await page.getByRole("dialog").getByRole("button", { name: t("add") }).click();
  await page.waitForURL((url) => url.pathname === "/patients/add" && url.search === "?type=Diagnoses");
  await page.getByLabel(t("fullName")).fill(person.name);
  await page.getByTestId("patient-age").fill("34");
  await page.getByRole("button", { name: t("addPatient"), exact: true }).click();
  await page.waitForURL((url) => url.pathname === "/");
  await page.getByTestId("workspace").waitFor();
  assert.equal(await page.getByTestId("session-patient").innerText(), person.name);
  assert.equal(await page.getByTestId("workspace").getAttribute("data-locked"), "false", "the visit being worked on opens unlocked");
  return activeVisitId(session);
}

/** How the header's heartbeat plays: its animations, their frames and timing, and whether they rest. */
function heartbeatState(page) {
  return page.getByTestId("heartbeat").evaluate((svg) => {
    const animations = svg.querySelectorAll("animate, animateTransform, animateMotion, set");
    const beat = animations[0];
    return {
      animations: animations.length + svg.getAnimations({ subtree: true }).length,
      calcMode: beat.getAttribute("calcMode"),
      values: beat.getAttribute("values").split(";").map(Number),
      durationMs: beat.getSimpleDuration() * 1000,
      repeat: beat.getAttribute("repeatCount"),
      paused: svg.animationsPaused(),
    };
  });
}

/** Makes the page report itself hidden (as a minimised window does) or, with "visible", itself again. */
function setVisibility(page, state) {
  return page.evaluate((hidden) => {
    if (hidden) Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    else delete document.visibilityState;
    document.dispatchEvent(new Event("visibilitychange"));
  }, state === "hidden");
}

/**
 * The header's heartbeat plays 40 frames at 30 a second, one step each (nothing painted in
 * between), draws its trace and erases it, and rests while the page is hidden.
 */
async function heartbeatPlays(session) {
  const { page } = session;
  const state = await heartbeatState(page);
  assert.equal(state.animations, 1);
  assert.equal(state.calcMode, "discrete");
  assert.equal(state.values.length, 40, "40 frames");
  assert.equal(Math.round((state.values.length * 1000) / state.durationMs), 30, "30 frames a second");
  assert.equal(state.repeat, "indefinite");
  assert.deepEqual([state.values[0], state.values[20], state.values[39]], [100, 0, -95], "nothing drawn, all of it, then nearly all erased");
  assert.equal(state.paused, false);

  await setVisibility(page, "hidden");
  await eventually(async () => (await heartbeatState(page)).paused, "the heartbeat to rest while hidden");
  await setVisibility(page, "visible");
  await eventually(async () => !(await heartbeatState(page)).paused, "the heartbeat to play again");
}

/** Every section of the workspace, the focus moving straight from one field to the next. */
async function fillEverySection(session, t, person, id) {
  const { page } = session;
  await enterNumber(page, "vital-heart_rate", "88");
  await enterNumber(page, "vital-temperature", "37.5");
  await page.getByTestId("vital-blood_pressure").click();
  const pressure = page.getByRole("dialog");
  await pressure.getByLabel("systolic").fill("120");
  await pressure.getByLabel("diastolic").fill("80");
  await pressure.getByRole("button", { name: t("save") }).click();
  await pressure.waitFor({ state: "detached" });
  await enterNumber(page, "vital-blood_sugar", "100");
  await enterNumber(page, "vital-spo2", "98");
  await enterNumber(page, "body-weight", "70");
  await enterNumber(page, "body-height", "175");
  await eventually(async () => (await page.getByTestId("bmi").innerText()).includes("22.9"), "the body-mass index");

  // The price, then one the back end refuses: the reason is shown and the stored price is back.
  await enterNumber(page, "price-button", String(PRICE));
  await page.getByTestId("price-button").click();
  const price = page.getByTestId("price-input");
  await price.fill(TOO_DEAR);
  await price.press("Enter");
  await page.getByText(t("notSaved", "").trim()).first().waitFor();
  await eventually(async () => (await price.inputValue()) === "25,000", "the stored price back in its box");
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  assert.equal(await page.getByTestId("price-button").getAttribute("data-price"), String(PRICE));

  await createName(page, "complaints-picker", person.complaint);
  await page.getByTestId("present-ill-history").fill(person.history);
  await createName(page, "positive-signs-picker", person.positive);
  await createName(page, "negative-signs-picker", person.negative);
  await page.getByTestId("examination-note").fill(person.examination);
  await page.getByTestId("le-va-numerator").fill("6");
  await page.getByTestId("le-va-denominator").fill("6");
  await page.getByTestId("re-va-numerator").fill("6");
  await page.getByTestId("re-va-denominator").fill("9");
  await page.getByTestId("le-iop").fill("14");
  await page.getByTestId("re-iop").fill("15");
  await page.getByTestId("eyesight-note").fill(person.eyesight);
  await createName(page, "diagnoses-picker", person.diagnosis);
  await page.getByTestId("return-date").fill("2030-01-15");
  await page.getByTestId("diagnoses-note").fill(person.diagnosesNote);

  // A prescription from the premade one, with a note for the patient.
  await page.getByTestId("premade-prescriptions-button").click();
  await page.getByTestId("prescription-choice").filter({ hasText: person.premade }).click();
  await eventually(async () => (await page.getByTestId("prescription-row").count()) === person.lines.length + 1, "the premade lines and a blank row");
  // The send button shows the card's own tooltip alone.
  await page.getByTestId("prescription-view").locator("button[data-state]").hover();
  await page.getByRole("tooltip").filter({ hasText: t("sendToPharmacy") }).waitFor();
  await page.waitForTimeout(scaled(300));
  assert.deepEqual(await page.getByRole("tooltip").allInnerTexts(), [t("sendToPharmacy")]);
  await page.getByTestId("prescription-note-toggle").click();
  await page.getByPlaceholder(t("prescriptionNotePlaceholder")).fill(person.prescriptionNote);
  // Leaving the last field for the report window stores it like every field before it.
  await page.getByTestId("report-button").click();
  const report = page.getByRole("dialog");
  await report.locator(".ProseMirror").click();
  await page.keyboard.type(person.report);
  const reportText = await printedPage(session, () => report.getByTestId("print-report").click(), "/print/report");
  assert.match(reportText, new RegExp(person.report));
  await page.keyboard.press("Escape");
  await report.waitFor({ state: "detached" });

  // The test request: stored when its window closes, printed from inside it.
  await page.getByTestId("tests-button").click();
  await createName(page, "tests-picker", person.test);
  await page.getByTestId("tests-note").fill(person.testsNote);
  const testsText = await printedPage(session, () => page.getByTestId("print-tests").click(), "/print/requested-tests");
  assert.match(testsText, new RegExp(person.test));
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });

  await page.getByTestId("review-of-systems-button").click();
  await page.getByTestId("review-of-systems").getByText(person.symptom, { exact: true }).click();
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });

  const expected = {
    heartRate: 88,
    temperature: 37.5,
    bloodPressureSystolic: 120,
    bloodPressureDiastolic: 80,
    bloodSugar: 100,
    spo2: 98,
    weight: 70,
    height: 175,
    price: PRICE,
    complaints: [{ name: person.complaint, durationValue: 0, durationType: "Days" }],
    presentIllHistory: person.history,
    positiveSigns: [person.positive],
    negativeSigns: [person.negative],
    examinationNote: person.examination,
    leVaNumerator: 6,
    leVaDenominator: 6,
    reVaNumerator: 6,
    reVaDenominator: 9,
    leIop: 14,
    reIop: 15,
    eyesightNote: person.eyesight,
    diagnosesNames: [person.diagnosis],
    diagnosesNote: person.diagnosesNote,
    prescriptionNote: person.prescriptionNote,
    testsNames: [person.test],
    testsNote: person.testsNote,
  };
  await eventually(async () => {
    const visit = await stored(session, id);
    const picked = Object.fromEntries(Object.keys(expected).map((key) => [key, visit[key]]));
    return JSON.stringify(picked) === JSON.stringify(expected) || JSON.stringify(picked);
  }, "every value typed stored").then((result) => assert.equal(result, true, result));
  const visit = await stored(session, id);
  assert.deepEqual(
    visit.medications.map(({ name, frequency }) => ({ name, frequency })),
    person.lines,
  );
  assert.match(visit.report, new RegExp(person.report));
  assert.equal(visit.symptomsIds.length, 1);
  assert.equal(visit.returnDate.slice(0, 4), "2030", visit.returnDate);
}

async function printPrescription(session, person, language) {
  const text = await printedPage(
    session,
    () => session.page.getByTestId("print-prescription").click(),
    "/print/prescriptions",
    `consultation-prescription-${language}`,
  );
  for (const line of person.lines) assert.match(text, new RegExp(line.name));
  assert.match(text, new RegExp(person.prescriptionNote));
}

async function valuesSurviveReload(session, person) {
  const { page } = session;
  await page.reload();
  await session.waitForShell();
  await page.getByTestId("workspace").waitFor();
  assert.equal(await page.getByTestId("vital-heart_rate").innerText(), "88");
  assert.match(await page.getByTestId("vital-blood_pressure").innerText(), /120 \/ 80/);
  await chosen(page, "complaints-picker", person.complaint).waitFor();
  assert.equal(await page.getByTestId("present-ill-history").inputValue(), person.history);
  assert.equal(await page.getByTestId("diagnoses-note").inputValue(), person.diagnosesNote);
  assert.equal(await page.getByTestId("le-iop").inputValue(), "14");
  assert.equal(await page.getByTestId("prescription-row").count(), person.lines.length + 1);
  assert.equal(await page.getByTestId("price-button").getAttribute("data-price"), String(PRICE));
}

async function pauseAndResume(session, t, person) {
  const { page } = session;
  await page.getByTestId("pause-session").click();
  await page.getByTestId("no-active-session").waitFor();
  await page.getByText(`${t("paused")} (1)`).click();
  const row = page.getByTestId("today-visit").filter({ hasText: person.name });
  await row.getByTestId("today-visit-play").click();
  await page.getByTestId("workspace").waitFor();
  assert.equal(await page.getByTestId("session-patient").innerText(), person.name);
}

/** While a visit is Checking (resumed elsewhere), opening another one is refused and the screen says why. */
async function secondVisitRefused(session, t, person, id) {
  const { page } = session;
  await page.getByTestId("pause-session").click();
  await page.getByTestId("no-active-session").waitFor();
  assert.deepEqual(await session.invoke("visits_open", { id }), { status: 200, body: null });
  await page.getByTestId("open-new-session").click();
  await page.getByTestId("spotlight-patient").filter({ hasText: person.name }).click();
  await page.getByText(t("visitNotOpened", t("activeSessionRefusal"))).first().waitFor();
  // The screen follows the visit that is open.
  await page.getByTestId("workspace").waitFor();
  assert.equal(await page.getByTestId("workspace").getAttribute("data-visit"), id);
  assert.equal(await activeVisitId(session), id);
}

async function closeAndFind(session, t, person, totals) {
  const { page } = session;
  await page.getByTestId("close-session").click();
  await page.getByTestId("no-active-session").waitFor();
  await page.getByText(`${t("finished")} (${totals.visits})`).click();
  await page.getByTestId("today-visit").filter({ hasText: person.name }).waitFor();
  assert.equal(await page.getByTestId("today-amount").innerText(), totals.amount.toLocaleString("en-US"));

  const navigation = page.getByRole("navigation");
  await navigation.getByRole("link", { name: t("visits"), exact: true }).click();
  await page.getByTestId("visits-page").waitFor();
  await page.getByTestId("visits-page").getByRole("link", { name: person.name }).waitFor();
  await eventually(async () => (await page.getByTestId("visits-income").innerText()) === `$${totals.amount.toLocaleString("en-US")}`, "the day's income");
  assert.equal(await page.getByTestId("visits-count").innerText(), `${totals.visits} ${t("visits")}`);
  await session.screenshot(`consultation-visits-${person === PEOPLE.en ? "en" : "ar"}`);

  await navigation.getByRole("link", { name: t("finance"), exact: true }).click();
  await page.getByTestId("finance-page").waitFor();
  const yearly = page.locator("[data-testid=finance-card][data-key=years]");
  await eventually(async () => (await yearly.getByTestId("finance-amount").innerText()) === totals.amount.toLocaleString("en-US"), "the year's income");
  await session.screenshot(`consultation-finance-${person === PEOPLE.en ? "en" : "ar"}`);
}

/**
 * A new visit of the same patient: the earlier one is shown locked from the header, can be unlocked
 * by hand and is locked again by the key r; the new visit is deleted without a trace.
 */
async function earlierVisitLocked(session, person, earlierId) {
  const { page } = session;
  await session.open("/");
  await session.waitForShell();
  await page.getByTestId("open-new-session").click();
  await page.getByTestId("spotlight-patient").filter({ hasText: person.name }).click();
  await page.getByTestId("workspace").waitFor();
  const currentId = await activeVisitId(session);
  assert.notEqual(currentId, earlierId);
  const workspace = page.getByTestId("workspace");
  assert.equal(await workspace.getAttribute("data-locked"), "false");

  await page.getByTestId("previous-visit").filter({ hasText: "1" }).click();
  await page.locator(`[data-testid=workspace][data-visit="${earlierId}"]`).waitFor();
  assert.equal(await workspace.getAttribute("data-locked"), "true", "an earlier visit opens locked");
  assert.equal(await page.getByTestId("vital-heart_rate").innerText(), "88");
  assert.equal(await page.getByTestId("present-ill-history").isDisabled(), true);
  await page.getByTestId("lock-toggle").click();
  assert.equal(await workspace.getAttribute("data-locked"), "false");
  assert.equal(await page.getByTestId("present-ill-history").isDisabled(), false);
  await page.mouse.click(5, 790);
  await page.keyboard.press("r");
  await eventually(async () => (await workspace.getAttribute("data-locked")) === "true", "r locks the earlier visit again");

  await page.getByTestId("current-visit").click();
  await page.locator(`[data-testid=workspace][data-visit="${currentId}"]`).waitFor();
  assert.equal(await workspace.getAttribute("data-locked"), "false");
  await page.getByTestId("delete-session").click();
  await page.getByTestId("no-active-session").waitFor();
  assert.equal((await session.invoke("visits_get_session", { id: currentId })).body, null, "the new visit is gone");
  assert.equal((await stored(session, earlierId)).status, "Finished");
}

async function consultation(session, language, totals) {
  const t = textsIn(language);
  const person = PEOPLE[language];
  const id = await openVisitForNewPatient(session, t, person);
  assert.ok(id, "a visit is open");
  await heartbeatPlays(session);
  await fillEverySection(session, t, person, id);
  await session.screenshot(`consultation-workspace-${language}`);
  await printPrescription(session, person, language);
  await valuesSurviveReload(session, person);
  await pauseAndResume(session, t, person);
  await secondVisitRefused(session, t, person, id);
  await closeAndFind(session, t, person, totals);
  assert.equal((await stored(session, id)).status, "Finished");
  await earlierVisitLocked(session, person, id);
}

describe("a consultation", { timeout: hangBound(600_000) }, () => {
  /** @type {Session} */ let session;

  before(async () => {
    session = await Session.start("consultation");
    await session.notePrinting();
    // Every section shown; the clinic's premade prescriptions and one body system to review.
    const settings = (await session.invoke("get_settings")).body;
    const shown = { ...settings, showVitalSigns: true, showBodyMeasurements: true, showComplaints: true, showExamination: true, showEyesightExamination: true };
    assert.equal((await session.invoke("set_settings", { data: shown })).status, 200);
    for (const person of Object.values(PEOPLE)) {
      const medications = person.lines.map((line) => ({ id: crypto.randomUUID(), name: line.name, frequency: line.frequency, note: "" }));
      const data = { id: crypto.randomUUID(), name: person.premade, medications };
      assert.equal((await session.invoke("premade_prescriptions_create", { data })).status, 200);
    }
    const systems = [{ id: crypto.randomUUID(), name: "General", symptoms: ["Fatigue", "Weight loss"] }];
    assert.equal((await session.invoke("systems_seed_systems", { data: systems })).status, 200);
  });

  after(async () => {
    await session?.close();
  });

  it("in English", async () => {
    await consultation(session, "en", { visits: 1, amount: PRICE });
    assert.deepEqual(session.pageErrors, []);
  });

  it("in Arabic, right to left", async () => {
    await session.reopenInArabic();
    await consultation(session, "ar", { visits: 2, amount: 2 * PRICE });
    assert.deepEqual(session.pageErrors, []);
  });
});
