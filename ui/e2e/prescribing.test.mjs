// Prescribing as the doctor uses it, in English and then in Arabic: medications added (a blank name
// refused), a premade prescription written line by line from the keyboard, medication names
// imported from a text file, and instruction sheets written, refused without a title and printed on
// the A5 page (kept as pictures), a script inside a sheet never running on screen or on paper.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { artifactsDir } from "./support/paths.mjs";
import { Session, eventually } from "./support/session.mjs";
import { hangBound, scaled } from "./support/timing.mjs";

// Markup that would run if a sheet's body reached the page unsanitized; each counts in window.__ran.
const HOSTILE_BODY =
  '<p>Hostile sheet</p><img src="x" onerror="window.__ran = (window.__ran || 0) + 1">' +
  "<script>window.__ran = (window.__ran || 0) + 1</script>" +
  '<p><a href="javascript:window.__ran=1">link</a></p>';

const ENGLISH = {
  addMedication: "Add medication",
  name: "Name",
  add: "Add",
  medicationSaved: "Medication saved successfully",
  nameRequired: "Write a name: it cannot be empty",
  addPremade: "Add premade prescription",
  title: "Title",
  medication: "Medication",
  frequency: "Frequency",
  premadeSaved: "Premade prescription saved successfully",
  titleRequired: "Write a title: it cannot be empty",
  dataTab: "Data and backup",
  upload: "Upload",
  medications: "Medications",
  uploaded: "Uploaded successfully",
  addInstructions: "Add medical instructions",
  instructionSaved: "Instruction saved successfully",
  print: "Print",
  instructionsButton: "Medical instructions",
  frequenciesTab: "Frequencies",
  shortcut: "Shortcut",
  shortcutUpdated: "Shortcut updated successfully",
  mentionedOnce:
    "This frequency mentioned in 1 premade prescription, you will need first to remove it from all premade prescriptions to delete from here",
};

const ARABIC = {
  addMedication: "إضافة دواء",
  name: "الاسم",
  add: "إضافة",
  medicationSaved: "تم حفظ الدواء بنجاح",
  nameRequired: "اكتب الاسم: لا يمكن ان يكون فارغا",
  addPremade: "إضافة وصفة جاهزة",
  title: "العنوان",
  medication: "الدواء",
  frequency: "وقت الدواء",
  premadeSaved: "تم حفظ الوصفة الجاهزة بنجاح",
  titleRequired: "اكتب العنوان: لا يمكن ان يكون فارغا",
  dataTab: "البيانات والنسخ الاحتياطي",
  upload: "رفع",
  medications: "الأدوية",
  uploaded: "تم الرفع بنجاح",
  addInstructions: "اضافة تعليمات طبية",
  instructionSaved: "تم حفظ الإرشاد بنجاح",
  print: "طباعة",
  instructionsButton: "التعليمات الطبية",
  frequenciesTab: "اوقات الدواء",
  shortcut: "الاختصار",
  shortcutUpdated: "تم تحديث الاختصار بنجاح",
  mentionedOnce: "وقت الدواء هذا مذكورة ب 1 وصفة طبية جاهزة، تحتاج لحذفها من جميع الوصفات الطبية الجاهزة لتتمكن من حذفها من هنا",
};

async function medicationNames(session) {
  const { status, body } = await session.invoke("medications_list_all", { sortBy: "name ASC" });
  assert.equal(status, 200, JSON.stringify(body));
  return body.map((medication) => medication.name);
}

async function premadePrescriptions(session) {
  const { status, body } = await session.invoke("premade_prescriptions_list");
  assert.equal(status, 200, JSON.stringify(body));
  return body;
}

/** Adds a medication through the page's dialog, after a blank name was refused in it. */
async function addMedication(session, texts, typed, stored) {
  const { page } = session;
  await session.open("/medications");
  await session.waitForShell();
  await page.getByTestId("medications-page").waitFor();

  await page.getByRole("button", { name: texts.addMedication }).click();
  const field = page.getByLabel(texts.name, { exact: true });
  await field.fill("  ,  ");
  await page.getByRole("button", { name: texts.add, exact: true }).click();
  await page.getByText(texts.nameRequired).waitFor();
  assert.equal(await field.isVisible(), true, "the dialog stays open");

  await field.fill(typed);
  await field.press("Enter");
  await page.getByText(texts.medicationSaved).waitFor();
  await field.waitFor({ state: "detached" });
  await page.getByTestId("medication-row").filter({ hasText: stored }).waitFor();
  assert.ok((await medicationNames(session)).includes(stored), `"${stored}" stored`);
}

/** Writes a premade prescription line by line from the keyboard, as the doctor does, and saves it. */
async function savePremadePrescription(session, texts, title, lines, picture) {
  const { page } = session;
  const before = (await premadePrescriptions(session)).length;
  await page.getByRole("button", { name: texts.addPremade }).click();
  const titleField = page.getByPlaceholder(texts.title, { exact: true });
  await titleField.fill("   ");
  await page.getByTestId("save-premade-prescription").click();
  await page.getByText(texts.titleRequired).waitFor();
  assert.equal((await premadePrescriptions(session)).length, before, "a blank title saves nothing");
  await titleField.fill(title);

  for (const [index, line] of lines.entries()) {
    const medication = page.getByPlaceholder(texts.medication, { exact: true }).nth(index);
    await medication.click();
    await medication.pressSequentially(line.name);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    await page.keyboard.type(line.frequency);
    await page.keyboard.press("Enter");
    // Tab lands on the plus button, which adds the next row and moves into it.
    await page.keyboard.press("Tab");
    await eventually(async () => (await page.getByTestId("prescription-row").count()) === index + 2, `row ${index + 2}`);
  }
  const values = await page.getByPlaceholder(texts.medication, { exact: true }).evaluateAll((fields) => fields.map((field) => field.value));
  assert.deepEqual(values, [...lines.map((line) => line.name), ""]);
  await session.screenshot(picture);

  await page.getByTestId("save-premade-prescription").click();
  await page.getByText(texts.premadeSaved).waitFor();
  await page.getByTestId("premade-prescription").filter({ hasText: title }).waitFor();
  const saved = (await premadePrescriptions(session)).find((prescription) => prescription.name === title);
  assert.ok(saved, `"${title}" stored`);
  assert.deepEqual(
    saved.medications.map(({ name, frequency }) => ({ name, frequency })),
    lines,
  );

  // The dialog shows it as stored.
  await page.getByTestId("premade-prescription").filter({ hasText: title }).click();
  const detail = page.getByTestId("premade-prescription-detail");
  await detail.waitFor();
  assert.equal(await detail.getByTestId("prescription-line").count(), lines.length);
  for (const line of lines) await detail.getByText(line.name, { exact: true }).waitFor();
  await page.keyboard.press("Escape");
  await detail.waitFor({ state: "detached" });
}

/**
 * On the settings tab, a frequency that a premade prescription names cannot be deleted; it takes a
 * shortcut, which then finds it.
 */
async function frequenciesTab(session, texts, frequency, shortcut) {
  const { page } = session;
  await session.open("/settings");
  await session.waitForShell();
  await page.getByRole("tab", { name: texts.frequenciesTab }).click();
  const row = page.getByTestId("frequencies-settings").locator("tbody tr", { hasText: frequency });
  await row.getByTestId("frequency-delete").click();
  await page.getByText(texts.mentionedOnce).waitFor();
  const stored = async () => (await session.invoke("frequencies_list")).body.find((entry) => entry.name === frequency);
  assert.equal((await stored()).premadePrescriptionsMentions, 1);

  await row.getByTestId("frequency-shortcut").click();
  const field = page.getByLabel(texts.shortcut, { exact: true });
  await field.fill(shortcut);
  await field.press("Enter");
  await page.getByText(texts.shortcutUpdated).waitFor();
  assert.equal((await stored()).shortcut, shortcut);
  await eventually(async () => (await row.getByTestId("frequency-shortcut").innerText()) === shortcut, "the new shortcut shown");
}

/** Imports medication names from a text file through the data tab's upload menu. */
async function importMedications(session, texts, fileName, names) {
  const { page } = session;
  const file = join(session.program.folders.home, fileName);
  // A byte-order mark, CR LF line ends and an empty line, as an editor on another system writes them.
  writeFileSync(file, `\ufeff${names[0]}\r\n\r\n${names.slice(1).join("\n")}\n`);
  await session.open("/settings");
  await session.waitForShell();
  await page.getByRole("tab", { name: texts.dataTab }).click();
  await page.getByRole("button", { name: texts.upload, exact: true }).click();
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByRole("menuitem", { name: texts.medications }).click()]);
  await chooser.setFiles(file);
  await page.getByText(texts.uploaded).waitFor();
  await eventually(async () => {
    const stored = await medicationNames(session);
    return names.every((name) => stored.includes(name));
  }, "the imported names");
}

/** The print window that `click` opens: its A5 page laid out and printed once, kept as a picture. */
async function printedPage(session, click, picture) {
  const { page } = session;
  const [popup] = await Promise.all([page.context().waitForEvent("page"), click()]);
  await popup.waitForURL((url) => url.pathname === "/print/instructions");
  const paper = popup.getByTestId("print-paper");
  await paper.waitFor();
  const content = popup.getByTestId("print-instructions");
  await content.waitFor();
  const box = await paper.boundingBox();
  assert.deepEqual([box.width, box.height], [559, 794], "an A5 page");
  await eventually(() => popup.evaluate(() => window.__printed.length === 1), "printed");
  mkdirSync(artifactsDir, { recursive: true });
  await paper.screenshot({ path: join(artifactsDir, `${picture}.png`) });
  const result = {
    text: await content.innerText(),
    dangerous: await content.evaluate((node) => node.querySelectorAll("script, iframe, [onerror], a[href^='javascript']").length),
    ran: await popup.evaluate(() => window.__ran),
  };
  await popup.close();
  return result;
}

/** Writes a sheet (a blank title refused), then prints sheets from a card and from the top bar. */
async function instructionSheets(session, texts, sheet, language) {
  const { page } = session;
  await session.open("/instructions");
  await session.waitForShell();
  await page.getByTestId("instructions-page").waitFor();
  await page.getByRole("button", { name: texts.addInstructions }).click();
  await page.waitForURL((url) => url.pathname === "/instructions/add");
  const title = page.getByPlaceholder(texts.title, { exact: true });
  await page.locator(".ProseMirror").click();
  await page.keyboard.type(sheet.body);
  await page.getByTestId("save-instruction").click();
  await page.getByText(texts.titleRequired).waitFor();
  await title.fill(" ");
  await page.getByTestId("save-instruction").click();
  await page.getByText(texts.titleRequired).waitFor();
  assert.equal(page.url().includes("/instructions/add"), true, "a blank title keeps the form");

  await title.fill(sheet.title);
  await page.getByTestId("save-instruction").click();
  await page.getByText(texts.instructionSaved).waitFor();
  await page.waitForURL((url) => url.pathname === "/instructions");
  const card = page.getByTestId("instruction-card").filter({ hasText: sheet.title });
  await card.getByText(sheet.body).waitFor();

  // A sheet whose body carries scripts, as a restored backup or a peer could bring it.
  const hostile = { id: crypto.randomUUID(), title: `Hostile ${language}`, content: HOSTILE_BODY };
  assert.equal((await session.invoke("instructions_create", { data: hostile })).status, 200);
  await page.reload();
  await session.waitForShell();
  const hostileCard = page.getByTestId("instruction-card").filter({ hasText: hostile.title });
  await hostileCard.getByText("Hostile sheet").waitFor();
  assert.equal(await hostileCard.locator("script, [onerror], a[href^='javascript']").count(), 0);
  await page.waitForTimeout(scaled(200));
  assert.equal(await page.evaluate(() => window.__ran), undefined, "no script of the sheet ran on the page");

  const fromCard = await printedPage(
    session,
    () => hostileCard.getByRole("button", { name: texts.print }).click(),
    `prescribing-instructions-print-${language}`,
  );
  assert.match(fromCard.text, /Hostile sheet/);
  assert.doesNotMatch(fromCard.text, new RegExp(hostile.title), "the title is not printed");
  assert.equal(fromCard.dangerous, 0);
  assert.equal(fromCard.ran, undefined, "no script of the sheet ran on the printed page");

  await page.getByTestId("instructions-button").click();
  const fromMenu = await printedPage(
    session,
    () => page.getByRole("menuitem", { name: sheet.title }).click(),
    `prescribing-instructions-menu-print-${language}`,
  );
  assert.match(fromMenu.text, new RegExp(sheet.body));
}

describe("prescribing", { timeout: hangBound(300_000) }, () => {
  /** @type {Session} */ let session;

  before(async () => {
    session = await Session.start("prescribing");
    await session.notePrinting();
  });

  after(async () => {
    await session?.close();
  });

  it("in English: medications, a premade prescription, an import and an instruction sheet", async () => {
    await addMedication(session, ENGLISH, "  Amoxicillin, 500mg  ", "Amoxicillin 500mg");
    await session.screenshot("prescribing-medications-en");
    await savePremadePrescription(session, ENGLISH, "Tonsillitis", [
      { name: "Amoxicillin 500mg", frequency: "Every 8 hours" },
      { name: "Paracetamol 1g", frequency: "When needed" },
    ], "prescribing-premade-editor-en");
    await frequenciesTab(session, ENGLISH, "Every 8 hours", "e");
    await importMedications(session, ENGLISH, "medications-en.txt", ["Cefixime 400mg", "Azithromycin", "Ibuprofen 400mg"]);
    await instructionSheets(session, ENGLISH, { title: "After tonsillectomy", body: "Cold drinks only for two days" }, "en");
    assert.deepEqual(session.pageErrors, []);
  });

  it("in Arabic, right to left: the same", async () => {
    await session.reopenInArabic();

    await addMedication(session, ARABIC, " باراسيتامول، شراب ", "باراسيتامول، شراب");
    await session.screenshot("prescribing-medications-ar");
    await savePremadePrescription(session, ARABIC, "التهاب اللوزتين", [
      { name: "أموكسيسيلين", frequency: "كل ثماني ساعات" },
      { name: "باراسيتامول، شراب", frequency: "عند الحاجة" },
    ], "prescribing-premade-editor-ar");
    await frequenciesTab(session, ARABIC, "كل ثماني ساعات", "ث");
    await importMedications(session, ARABIC, "medications-ar.txt", ["سيفكسيم", "أزيثرومايسين"]);
    await instructionSheets(session, ARABIC, { title: "بعد استئصال اللوزتين", body: "مشروبات باردة فقط لمدة يومين" }, "ar");
    assert.deepEqual(session.pageErrors, []);
  });
});
