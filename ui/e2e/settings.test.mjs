// The settings page, the A5 print pages and backups as the doctor uses them: settings saved and
// still there after the reload, the Arabic page right to left, every print page in every layout
// mode (kept as pictures), a backup exported, refused and restored through the restart, and the
// shipped review of systems following the language until the doctor changes it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { ok, openVisit, patientRecord } from "./support/clinic.mjs";
import { artifactsDir, repoRoot } from "./support/paths.mjs";
import { storePrintRequest } from "./support/print.mjs";
import { Session, eventually } from "./support/session.mjs";
import { textsIn } from "./support/texts.mjs";
import { hangBound, scaled } from "./support/timing.mjs";

const PATIENT = { id: "p1", fullName: "فاطمة حسين علي", gender: "Female", birthDate: "1990-04-12" };
const VISIT = {
  id: "v1",
  heartRate: 84,
  temperature: 38.2,
  bloodPressureSystolic: 125,
  bloodPressureDiastolic: 85,
  bloodSugar: 110,
  spo2: 97,
  weight: 68,
  height: 165,
  diagnosesNames: ["التهاب البلعوم"],
  returnDate: "2026-03-11",
};
const PRESCRIPTION = {
  note: "تناول الدواء بعد الطعام\nواشرب الكثير من الماء",
  medications: [
    { id: "m1", name: "Amoxicillin 500mg", frequency: "كبسولة كل ثماني ساعات", note: "لمدة أسبوع" },
    { id: "m2", name: "Paracetamol 1g", frequency: "عند الحاجة", note: "" },
  ],
};
const DOCTOR = {
  prefix: "الدكتور",
  doctorName: "أحمد عبد الله",
  speciality: "أخصائي الأمراض الباطنية\nعضو الجمعية العراقية للأطباء",
  certificates: ["بورد عراقي", "ماجستير طب باطني"],
  address: "بغداد - المنصور",
  phoneNumber: "07701234567",
  legalRegistration: "إجازة ١٢٣٤",
  footerNote: "العيادة مغلقة يوم الجمعة",
  showAddress: true,
  showPhoneNumber: true,
  showLegalRegistration: true,
  showFooterNote: true,
  showVitalSigns: true,
  showDiagnoses: true,
  margin: 150,
  nameFontFamily: "Default",
  specialityFontFamily: "Default",
};
const PRINT_PAGES = [
  { route: "/print/prescriptions", request: { patient: PATIENT, visit: VISIT, prescription: PRESCRIPTION }, content: "print-prescription" },
  { route: "/print/report", request: { dir: "rtl", report: "<p>المريضة تعاني من <strong>التهاب البلعوم</strong>.</p>", patient: PATIENT }, content: "print-report" },
  { route: "/print/instructions", request: { instructions: "<h3>إرشادات</h3><ul><li>الراحة التامة</li></ul>" }, content: "print-instructions" },
  { route: "/print/requested-tests", request: { patient: PATIENT, requestedTests: { note: "صائم", tests: ["CBC", "CRP"] } }, content: "print-requested-tests" },
];

/**
 * A one-page A5 PDF (420 x 595 points) whose top 100 points are a green band on white: a letterhead
 * as a doctor would upload one.
 */
function letterheadPdf() {
  const drawing = "0 0.5 0 rg 0 495 420 100 re f\n";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents 4 0 R >>",
    `<< /Length ${drawing.length} >>\nstream\n${drawing}endstream`,
  ];
  let text = "%PDF-1.4\n";
  const offsets = objects.map((object, index) => {
    const offset = text.length;
    text += `${index + 1} 0 obj\n${object}\nendobj\n`;
    return offset;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, "0")} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return text;
}

async function settings(session) {
  const { status, body } = await session.invoke("get_settings");
  assert.equal(status, 200);
  return body;
}

describe("the settings page", { timeout: hangBound(300_000) }, () => {
  /** @type {Session} */ let session;
  let desktop;

  before(async () => {
    session = await Session.start("settings");
    desktop = join(session.program.folders.home, "Desktop");
    mkdirSync(desktop, { recursive: true });
    await session.notePrinting();
  });

  after(async () => {
    await session?.close();
  });

  it("keeps changed settings after the reload that a save makes", async () => {
    const { page } = session;
    // Every tab is built when the page opens: the patient-fields tab writes its list once, unvisited.
    const writes = [];
    const noteWrite = (request) => {
      if (new URL(request.url()).pathname === "/ipc/set_settings_patient_fields") writes.push(request.postDataJSON());
    };
    page.on("request", noteWrite);
    await session.open("/settings");
    await session.waitForShell();
    await page.getByRole("tab", { name: "General", selected: true }).waitFor();
    await eventually(() => writes.length === 1, "the patient fields written when the page opens");
    await page.waitForTimeout(scaled(300));
    page.off("request", noteWrite);
    assert.deepEqual(writes, [{ data: (await settings(session)).patientFields }]);
    await session.markDocument();

    const price = page.getByLabel("Consultation price");
    await price.fill("15000");
    await page.getByLabel("Body measurements").check({ force: true });
    await page.getByLabel("Complaints").uncheck({ force: true });
    await page.locator('input[aria-label="Weekend days"]').click({ force: true });
    await page.getByRole("option", { name: "Saturday" }).click();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Save", exact: true }).click();

    await eventually(async () => !(await session.documentStillMarked().catch(() => true)), "the reload");
    await session.waitForShell();
    await page.getByRole("tab", { name: "General", selected: true }).waitFor();
    assert.equal(await page.getByLabel("Consultation price").inputValue(), "15,000");
    assert.equal(await page.getByLabel("Body measurements").isChecked(), true);
    assert.equal(await page.getByLabel("Complaints").isChecked(), false);
    const stored = await settings(session);
    assert.equal(stored.defaultVisitPrice, 15000);
    assert.deepEqual(stored.weekendDays, ["5", "6"]);
    assert.equal(stored.showBodyMeasurements, true);
    assert.equal(stored.showComplaints, false);
  });

  it("writes a patient field's switch at once, and a General save keeps it", async () => {
    const { page } = session;
    await page.getByRole("tab", { name: "Patients fields" }).click();
    await page.getByLabel("Job").uncheck({ force: true });
    await eventually(async () => !(await settings(session)).patientFields.includes("job"), '"job" written off');

    await page.getByRole("tab", { name: "General" }).click();
    await page.getByLabel("Consultation price").fill("20000");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await eventually(async () => (await settings(session)).defaultVisitPrice === 20000, "the save");
    assert.equal((await settings(session)).patientFields.includes("job"), false);
  });

  it("turns to Arabic, right to left, after choosing Arabic and saving", async () => {
    const { page } = session;
    await session.waitForShell();
    await saveLanguage(session, "en", "ar");
    assert.equal(await page.evaluate(() => document.documentElement.dir), "rtl");
    await page.getByRole("tab", { name: "عام", selected: true }).waitFor();
    // The tabs stand on the start side: on the right of the form in Arabic.
    const tabs = await page.getByRole("tablist").boundingBox();
    const form = await page.getByTestId("general-settings").boundingBox();
    assert.ok(tabs.x > form.x, `tabs at x=${tabs.x}, form at x=${form.x}`);
    assert.equal((await settings(session)).locale, "ar");
    await session.screenshot("settings-ar");
  });

  it("lays every print page out on A5 in each mode from the stored settings, and prints it", async () => {
    const { page } = session;
    const current = (await session.invoke("get_rx_settings")).body;
    const template = join(repoRoot, "icons", "256x256.png");
    assert.deepEqual(await session.invoke("upload_template", { path: template }), { status: 200, body: null });
    const { printPaperTemplatePath } = (await session.invoke("get_rx_settings")).body;
    assert.match(printPaperTemplatePath, /\/main\/assets\/print-paper-[0-9a-f-]{36}\.png$/);
    const pictures = join(artifactsDir, "print");
    mkdirSync(pictures, { recursive: true });

    for (const mode of ["Base", "Predesigned", "Designless"]) {
      const saved = await session.invoke("set_rx_settings", { data: { ...current, ...DOCTOR, printPaperTemplatePath: "", printPaperMode: mode } });
      assert.equal(saved.status, 200, JSON.stringify(saved.body));
      for (const { route, request, content } of PRINT_PAGES) {
        const what = `${route} in ${mode}`;
        await session.open("/help");
        await storePrintRequest(page, request);
        await session.open(route);
        // What does not fit the first sheet continues on more; the first is the sheet of old.
        const paper = page.getByTestId("print-paper").first();
        await paper.waitFor();
        await page.getByTestId(content).first().waitFor();
        assert.equal(await paper.getAttribute("data-mode"), mode, what);
        const box = await paper.boundingBox();
        assert.deepEqual([box.width, box.height], [559, 794], what);
        assert.equal(await page.getByRole("navigation").count(), 0, `${what}: no frame`);

        const header = page.getByTestId("print-header");
        const footer = page.getByTestId("print-footer").first();
        if (mode === "Base") {
          assert.equal(await header.getAttribute("dir"), "rtl", what);
          assert.match(await header.innerText(), /أحمد عبد الله/, what);
          assert.match(await page.getByTestId("print-certificates").innerText(), /بورد عراقي[\s\S]*ماجستير طب باطني/, what);
          assert.match(await footer.innerText(), /بغداد - المنصور[\s\S]*07701234567[\s\S]*إجازة ١٢٣٤[\s\S]*العيادة مغلقة يوم الجمعة/, what);
        } else {
          assert.equal(await header.count(), 0, what);
          assert.equal(await footer.count(), 0, what);
        }
        const picture = page.getByTestId("print-template").first();
        if (mode === "Predesigned") {
          await eventually(() => picture.evaluate((image) => image.complete && image.naturalWidth === 256), `${what}: template loaded`);
          const column = await page.getByTestId(content).first().evaluate((node) => node.closest("[style*='padding-top']")?.style.paddingTop);
          assert.equal(column, "150px", `${what}: content ${DOCTOR.margin} px down`);
        } else {
          assert.equal(await picture.count(), 0, what);
        }
        if (request.patient) assert.match(await page.getByTestId("print-patient").first().innerText(), /فاطمة حسين علي/, what);

        // Printed once, shortly after the layout showed; the window closes when printing ends.
        await eventually(() => page.evaluate(() => window.__printed.length === 1), `${what}: printed`);
        assert.equal(await page.evaluate(() => window.__closed === true), false, `${what}: still open while printing`);
        await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
        assert.equal(await page.evaluate(() => window.__closed === true), true, `${what}: closed after printing`);

        const name = `${route.slice("/print/".length)}-${mode.toLowerCase()}`;
        await paper.screenshot({ path: join(pictures, `${name}.png`) });
        if (route === "/print/prescriptions") {
          const pdf = join(pictures, `${name}.pdf`);
          await page.emulateMedia({ media: "print" });
          await page.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
          await page.emulateMedia({ media: null });
          // The PDF Chromium prints, as a picture (when Ghostscript is there to draw it).
          spawnSync("gs", ["-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r96", `-sOutputFile=${pdf.replace(/\.pdf$/, "-pdf.png")}`, pdf]);
        }
      }
    }
    assert.equal(existsSync(join(pictures, "prescriptions-base.png")), true);
  });

  it("takes a PDF template from the print-layout editor and prints on its first page", async () => {
    const { page } = session;
    const pdf = join(session.program.folders.home, "letterhead.pdf");
    writeFileSync(pdf, letterheadPdf());
    await session.open("/settings");
    await session.waitForShell();
    await page.getByRole("tab", { name: "الوصفة الطبية" }).click();
    await page.getByTestId("edit-print-layout").click();
    // Said as soon as the file is stored, with no wait on the reload behind it: every command the
    // page calls after the upload is held until the notice shows (a notice that waited on them
    // would never come).
    const held = [];
    let holding = false;
    await page.route("**/ipc/**", async (route) => {
      if (holding) return held.push(route);
      holding = new URL(route.request().url()).pathname === "/ipc/upload_template";
      await route.continue();
    });
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByTestId("upload-template").click()]);
    await chooser.setFiles(pdf);
    await page.getByText("تم رفع القالب بنجاح").waitFor();
    await eventually(() => held.length > 0, "the reload's commands, held");
    holding = false;
    for (const route of held) await route.continue();
    await page.unroute("**/ipc/**");
    await eventually(
      async () => /print-paper-[0-9a-f-]{36}\.pdf$/.test((await session.invoke("get_rx_settings")).body.printPaperTemplatePath),
      "the PDF stored as the template",
    );

    const current = (await session.invoke("get_rx_settings")).body;
    assert.equal((await session.invoke("set_rx_settings", { data: { ...current, printPaperMode: "Predesigned" } })).status, 200);
    await session.open("/help");
    await storePrintRequest(page, PRINT_PAGES[0].request);
    await session.open("/print/prescriptions");
    const picture = page.getByTestId("print-template");
    await picture.waitFor();
    await eventually(() => picture.evaluate((image) => image.complete && image.naturalHeight > 0), "the template drawn");
    assert.match(await picture.getAttribute("src"), /^data:image\/png;base64,/);
    // The page's first 100 of 595 points are green, the rest white; drawn at twice the sheet's height.
    const drawn = await picture.evaluate((image) => {
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const at = (y) => [...context.getImageData(canvas.width / 2, y, 1, 1).data.slice(0, 3)];
      return { height: image.naturalHeight, top: at(20), bottom: at(canvas.height - 20), shown: image.getBoundingClientRect().height };
    });
    assert.equal(drawn.height, 794 * 2);
    assert.equal(drawn.shown, 794);
    assert.deepEqual(drawn.top.map((value) => Math.round(value / 16)), [0, 8, 0], `green band: ${drawn.top}`);
    assert.deepEqual(drawn.bottom, [255, 255, 255]);
    await eventually(() => page.evaluate(() => window.__printed.length === 1), "printed once the template shows");
    await page.getByTestId("print-paper").screenshot({ path: join(artifactsDir, "print", "prescriptions-pdf-template.png") });
  });

  it("prints the sample prescription from the print-layout tab in a window of its own", async () => {
    const { page } = session;
    await session.open("/settings");
    await session.waitForShell();
    await page.getByRole("tab", { name: "الوصفة الطبية" }).click();
    const [popup] = await Promise.all([page.context().waitForEvent("page"), page.getByTestId("print-sample").click()]);
    await popup.waitForURL((url) => url.pathname === "/print/prescriptions");
    await popup.getByTestId("print-prescription").waitFor();
    assert.deepEqual(
      await popup.getByTestId("print-medication").evaluateAll((rows) => rows.map((row) => row.querySelector("p")?.textContent)),
      ["First medication", "Second medication", "Third medication", "Forth medication"],
    );
    // No visit: neither measurements nor a next visit.
    assert.equal(await popup.getByTestId("vital-signs").count(), 0);
    assert.equal(await popup.getByTestId("print-return-date").count(), 0);
    await eventually(() => popup.evaluate(() => window.__printed.length === 1), "the sample printed");
    await popup.close();
  });

  it("exports a backup to the desktop, and says so when the desktop folder is missing", async () => {
    const { page } = session;
    await session.open("/settings");
    await session.waitForShell();
    await page.getByRole("tab", { name: "البيانات والنسخ الاحتياطي" }).click();

    rmSync(desktop, { recursive: true, force: true });
    await page.getByTestId("export-backup").click();
    await page.getByText(`The folder ${desktop} does not exist`).waitFor();
    assert.equal(existsSync(desktop), false);

    mkdirSync(desktop);
    await page.getByTestId("export-backup").click();
    await page.getByText("اكتمل النسخ الاحتياطي بنجاح، يمكنك العثور على ملف النسخة على سطح المكتب").waitFor();
    const files = readdirSync(desktop);
    assert.equal(files.length, 1, files.join());
    assert.match(files[0], /^tellaro-quillon-backup-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.zip$/);
  });

  it("refuses a file that is not a backup, and restores an exported one through the restart", async () => {
    const { page } = session;
    const archive = join(desktop, readdirSync(desktop)[0]);
    // What the archive holds: the Arabic settings with the price of 20000. Then the data changes.
    await session.invoke("set_settings", { data: { ...(await settings(session)), defaultVisitPrice: 777 } });

    const restore = async (file) => {
      const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByTestId("restore-backup").click()]);
      await chooser.setFiles(file);
      await page.getByRole("button", { name: "تأكيد" }).click();
    };

    const notes = join(session.program.folders.home, "notes.zip");
    writeFileSync(notes, "These are notes, not an archive.");
    await restore(notes);
    // Said in the interface language, by the name of the file the doctor picked (not the upload's path).
    await page.getByText("تعذّرت استعادة الملف notes.zip: ليس ملف نسخة احتياطية من هذا البرنامج").waitFor();
    assert.equal(await page.getByText(/\.temp|is not a backup archive/).count(), 0);
    assert.equal(existsSync(join(session.program.folders.appDir, "restore-backup")), false);
    assert.equal(session.program.interfaces.length, 1, "no restart");

    await session.markDocument();
    await restore(archive);
    await session.program.waitForInterface(2);
    // The page loads anew from the restarted program by itself.
    await eventually(async () => !(await session.documentStillMarked().catch(() => true)), "the page loaded anew", 20_000);
    await session.waitForShell();
    assert.equal((await settings(session)).defaultVisitPrice, 20000, "the archive's data after the restart");
    assert.equal(existsSync(join(session.program.folders.appDir, "restore-backup")), false);
    const safety = readdirSync(session.program.folders.appDir).filter((name) => name.endsWith(".zip"));
    assert.equal(safety.length, 1, `the safety archive of the data before the restore: ${safety.join()}`);
  });
});

describe("a desktop whose folder has a translated name", { timeout: hangBound(120_000) }, () => {
  /** @type {Session} */ let session;

  before(async () => {
    // No folder given in the environment: the program reads the one the desktop records.
    session = await Session.start("translated-desktop", { env: { XDG_DESKTOP_DIR: "" } });
  });

  after(async () => {
    await session?.close();
  });

  it("exports the backup into the folder named in the user's user-dirs file", async () => {
    const { home, root } = session.program.folders;
    const desktop = join(home, "سطح المكتب");
    mkdirSync(desktop, { recursive: true });
    mkdirSync(join(root, "config"), { recursive: true });
    writeFileSync(join(root, "config", "user-dirs.dirs"), 'XDG_DESKTOP_DIR="$HOME/سطح المكتب"\nXDG_DOWNLOAD_DIR="$HOME/التنزيلات"\n');
    assert.deepEqual(await session.invoke("export_backup"), { status: 200, body: null });
    const files = readdirSync(desktop);
    assert.equal(files.length, 1, files.join());
    assert.match(files[0], /^tellaro-quillon-backup-.*\.zip$/);
    assert.equal(existsSync(join(home, "Desktop")), false);
  });
});

/** Chooses `language` on the General tab, whose texts are in `from`, and saves: the window reloads in it. */
async function saveLanguage(session, from, language) {
  const { page } = session;
  const t = textsIn(from);
  await page.getByRole("tab", { name: t("general") }).click();
  await session.markDocument();
  await page.locator(`input[aria-label="${t("language")}"]`).click();
  await page.getByRole("option", { name: t(language === "ar" ? "arabic" : "english") }).click();
  await page.getByRole("button", { name: t("save"), exact: true }).click();
  await eventually(async () => !(await session.documentStillMarked().catch(() => true)), "the reload");
  await session.waitForShell();
  const dir = language === "ar" ? "rtl" : "ltr";
  await eventually(async () => (await page.evaluate(() => document.documentElement.dir)) === dir, `dir="${dir}"`);
}

// The first shipped system and its first symptoms, in each language.
const SHIPPED_REVIEW = {
  en: { system: "General", symptoms: ["Fever", "Chills", "Night sweats"] },
  ar: { system: "الأعراض العامة", symptoms: ["حمى", "قشعريرة", "تعرق ليلي"] },
};
const ARABIC_NAME = /^[\u0600-\u06FF ،]+$/;

/** The review-of-systems tab as the doctor sees it: the systems' names and the first system's symptoms. */
async function reviewOfSystemsTab(session, language) {
  const { page } = session;
  await page.getByRole("tab", { name: textsIn(language)("reviewOfSystems") }).click();
  const controls = page.locator(".mantine-Accordion-control");
  await controls.first().waitFor();
  const systems = (await controls.allInnerTexts()).map((text) => text.trim());
  await controls.first().click();
  const first = page.locator(".mantine-Accordion-item").first().locator("tbody tr td:first-child");
  await first.first().waitFor();
  const symptoms = (await first.allInnerTexts()).map((text) => text.trim());
  return { systems, symptoms };
}

describe("the review of systems the program ships, and the interface language", { timeout: hangBound(300_000) }, () => {
  /** @type {Session} */ let session;

  before(async () => {
    session = await Session.start("settings-review-of-systems");
  });

  after(async () => {
    await session?.close();
  });

  it("follows a fresh install into Arabic, in the settings and in a consultation", async () => {
    const { page } = session;
    await session.open("/settings");
    await session.waitForShell();
    const english = await reviewOfSystemsTab(session, "en");
    assert.equal(english.systems[0], SHIPPED_REVIEW.en.system);
    assert.deepEqual(english.symptoms.slice(0, 3), SHIPPED_REVIEW.en.symptoms);

    await saveLanguage(session, "en", "ar");
    const arabic = await reviewOfSystemsTab(session, "ar");
    assert.equal(arabic.systems.length, english.systems.length);
    assert.equal(arabic.systems[0], SHIPPED_REVIEW.ar.system);
    for (const name of arabic.systems) assert.match(name, ARABIC_NAME);
    assert.deepEqual(arabic.symptoms.slice(0, 3), SHIPPED_REVIEW.ar.symptoms);
    assert.equal(arabic.symptoms.length, english.symptoms.length);
    await session.screenshot("settings-review-of-systems-ar");

    // The consultation reads the same list.
    const patient = patientRecord({ fullName: "سعاد حداد", birthDate: "1975-02-03T00:00:00Z", gender: "Female" });
    await ok(session, "patients_create", { data: patient, openSession: false });
    const visitId = await openVisit(session, patient.id, 0);
    await session.open("/");
    await page.reload();
    await session.waitForShell();
    await page.locator(`[data-testid=workspace][data-visit="${visitId}"]`).waitFor();
    await page.getByTestId("review-of-systems-button").click();
    const review = page.getByTestId("review-of-systems");
    await review.getByText(SHIPPED_REVIEW.ar.system, { exact: true }).waitFor();
    await review.getByText(SHIPPED_REVIEW.ar.symptoms[0], { exact: true }).waitFor();
    assert.equal(await review.getByText(SHIPPED_REVIEW.en.symptoms[0], { exact: true }).count(), 0);
    await page.keyboard.press("Escape");
    await ok(session, "visits_close_session", { id: visitId });
    assert.deepEqual(session.pageErrors, []);
  });

  it("keeps a list the doctor changed as they left it when the language changes", async () => {
    const { page } = session;
    await session.open("/settings");
    await session.waitForShell();
    await reviewOfSystemsTab(session, "ar");
    const [fever] = SHIPPED_REVIEW.ar.symptoms;
    await page.locator(".mantine-Accordion-item").first().getByLabel(fever, { exact: true }).dispatchEvent("click");
    const switchedOff = async () => (await ok(session, "systems_list"))[0].symptoms.find((symptom) => symptom.label === fever)?.isActive === false;
    await eventually(switchedOff, "the symptom switched off");
    const changed = await ok(session, "systems_list");

    await saveLanguage(session, "ar", "en");
    const shown = await reviewOfSystemsTab(session, "en");
    assert.equal(shown.systems[0], SHIPPED_REVIEW.ar.system);
    assert.deepEqual(shown.symptoms.slice(0, 3), SHIPPED_REVIEW.ar.symptoms);
    assert.equal(await page.locator(".mantine-Accordion-item").first().getByLabel(fever, { exact: true }).isChecked(), false);
    assert.deepEqual(await ok(session, "systems_list"), changed);
    assert.equal((await settings(session)).locale, "en");
    assert.deepEqual(session.pageErrors, []);
  });
});
