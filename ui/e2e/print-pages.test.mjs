// Nothing written on a prescription is lost, on paper or on screen. Prescriptions of 1 to 14
// medications, notes of 1 to 8 lines, the visit's strips on and off, in each print mode and in both
// interface languages, and a long report, instruction sheet and test request: every medication
// name, note line and printed diagnosis lies whole on some sheet, between its patient line and its
// footer, uncovered; a sheet that is not the only one carries the patient line and its number. A
// long medication note is whole on paper and in the visit history; a compound given name is whole
// in the header; page changes never draw a previous-visit button over the delete button. Then the
// real window: what it prints through its print path has as many PDF pages as the layout, and each
// medication's name in its text.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";
import { ok, patientRecord, REALISTIC_VITALS, seedVisits } from "./support/clinic.mjs";
import { storePrintRequest } from "./support/print.mjs";
import { Program } from "./support/program.mjs";
import { Session, eventually, navigate } from "./support/session.mjs";
import { scaled } from "./support/timing.mjs";
import { startDisplay, windowsUnavailable } from "./support/window.mjs";

const LOCALES = ["en", "ar"];
const MODES = ["Base", "Designless", "Predesigned"];

const LONG_NOTE = { en: "Take 500 mg twice daily after meals for 7 days.", ar: "٥٠٠ ملغ مرتين يوميا بعد الطعام لمدة سبعة أيام." };
const PATIENT = { fullName: "عبد الرحمن محمد الجبوري", gender: "Male", birthDate: "1980-03-04T00:00:00+00:00" };
const VISIT = {
  id: "visit",
  ...REALISTIC_VITALS,
  weight: 82,
  height: 178,
  diagnosesNames: ["Acute bronchitis", "ارتفاع ضغط الدم الأساسي", "Type 2 diabetes mellitus without complications"],
  returnDate: "2026-03-11",
};

/** `count` medications; every third with a note, the first with a long one. */
function medications(count, locale) {
  return Array.from({ length: count }, (_, index) => ({
    id: randomUUID(),
    name: `${["Amoxicillin", "Paracetamol", "Metformin", "Omeprazole"][index % 4]} ${index + 1} mg`,
    frequency: locale === "ar" ? "مرتين يوميا" : "Twice daily",
    note: index === 0 ? LONG_NOTE[locale] : index % 3 === 2 ? "x10" : "",
  }));
}

const noteLines = (count, locale) => Array.from({ length: count }, (_, index) => (locale === "ar" ? `سطر الملاحظة ${index + 1}` : `Note line ${index + 1}`));

/** The prescriptions of the table: medications, note lines, and whether the visit's strips print. */
const PRESCRIPTIONS = [
  { medications: 1, lines: 1, strips: false },
  { medications: 1, lines: 8, strips: false },
  { medications: 2, lines: 6, strips: true },
  { medications: 6, lines: 1, strips: true },
  { medications: 7, lines: 1, strips: true },
  { medications: 8, lines: 1, strips: false },
  { medications: 10, lines: 3, strips: true },
  { medications: 14, lines: 8, strips: true },
];

const paragraphs = (count, word) => Array.from({ length: count }, (_, index) => `<p>${word} ${index + 1}: the patient was seen and examined today.</p>`).join("");

/** The other print pages with more than one sheet of content. */
const LONG_PAGES = [
  { route: "/print/report", request: { dir: "ltr", report: paragraphs(30, "Finding"), patient: PATIENT }, items: '[data-testid="print-report"] p' },
  {
    route: "/print/instructions",
    request: { instructions: `<h3>إرشادات</h3><ul>${Array.from({ length: 30 }, (_, index) => `<li>إرشاد رقم ${index + 1}</li>`).join("")}</ul>` },
    items: '[data-testid="print-instructions"] li, [data-testid="print-instructions"] h3',
  },
  {
    route: "/print/requested-tests",
    request: { patient: PATIENT, requestedTests: { note: "صائم\nقبل الساعة 9", tests: Array.from({ length: 40 }, (_, index) => `Test ${index + 1}`) } },
    items: '[data-testid="print-test"], [data-testid="print-tests-note"] .typed-text > div',
  },
];

/**
 * Runs in the print window: the sheets, and for each element of `selector` whether it lies whole on
 * a sheet, inside the room between the patient line and the footer, and is what the page shows at
 * its centre. Each sheet of several names its patient and carries its number.
 */
function placement(selector) {
  const sheets = [...document.querySelectorAll('[data-testid="print-paper"]')];
  const faults = [];
  const placed = [];
  for (const element of document.querySelectorAll(selector)) {
    const text = element.textContent.trim();
    const sheet = element.closest('[data-testid="print-paper"]');
    if (!sheet) {
      faults.push(`"${text}" is on no sheet`);
      continue;
    }
    element.scrollIntoView({ block: "center" });
    const box = element.getBoundingClientRect();
    const paper = sheet.getBoundingClientRect();
    const room = sheet.querySelector('[data-testid="print-room"]').getBoundingClientRect();
    const footer = sheet.querySelector('[data-testid="print-footer"]')?.getBoundingClientRect();
    const where = `"${text}" on sheet ${sheet.dataset.page}`;
    if (box.top < paper.top - 0.5 || box.bottom > paper.bottom + 0.5 || box.left < paper.left - 0.5 || box.right > paper.right + 0.5) faults.push(`${where} passes the sheet's edge`);
    if (box.top < room.top - 0.5 || box.bottom > room.bottom + 0.5) faults.push(`${where} lies outside the room between the patient line and the footer`);
    if (footer && box.bottom > footer.top + 0.5) faults.push(`${where} runs under the footer`);
    const hit = document.elementFromPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    if (!hit || !(element.contains(hit) || hit.contains(element))) faults.push(`${where} is covered by ${hit?.outerHTML.slice(0, 80)}`);
    placed.push({ text, page: Number(sheet.dataset.page) });
  }
  // A badge's text cut short ends in "…": its label is narrower than what it holds.
  for (const label of document.querySelectorAll('[data-testid="print-paper"] .mantine-Badge-label')) {
    if (label.scrollWidth > label.clientWidth + 1) faults.push(`the badge "${label.textContent}" is cut`);
  }
  const pages = sheets.length;
  for (const sheet of sheets) {
    const number = sheet.querySelector('[data-testid="print-page-number"]')?.textContent;
    if (pages > 1 && number !== `${sheet.dataset.page} / ${pages}`) faults.push(`sheet ${sheet.dataset.page} is numbered ${number}`);
    if (pages > 1 && !sheet.querySelector('[data-testid="print-patient"]') && document.querySelector('[data-testid="print-patient"]')) faults.push(`sheet ${sheet.dataset.page} names no patient`);
  }
  return { pages, placed, faults };
}

describe("every line of a print reaches paper", { timeout: scaled(900_000) }, () => {
  /** @type {Session} */ let session;
  let rxSettings;
  const figures = {};

  before(async () => {
    session = await Session.start("print-pages");
    await session.notePrinting();
    rxSettings = (await session.invoke("get_rx_settings")).body;
    const settings = (await session.invoke("get_settings")).body;
    await ok(session, "set_settings", { data: { ...settings, showVitalSigns: true, showBodyMeasurements: true } });
    await session.open("/");
    await session.waitForShell();
  });

  after(async () => {
    console.log(`figures: ${JSON.stringify(figures)}`);
    await session?.close();
  });

  /** Opens `route` for `request` under the print settings `rx`; what `selector` finds, placed. */
  async function printed(route, request, rx, selector) {
    await ok(session, "set_rx_settings", { data: rx });
    await storePrintRequest(session.page, request);
    // A new document each time, also for the same address.
    await session.page.goto("about:blank");
    await session.open(route);
    await session.page.getByTestId("print-paper").first().waitFor();
    await session.page.evaluate(() => document.fonts.ready);
    return session.page.evaluate(placement, selector);
  }

  for (const locale of LOCALES) {
    it(`prescriptions in each mode under the ${locale === "ar" ? "Arabic" : "English"} interface`, async () => {
      await ok(session, "set_locale", { locale });
      for (const mode of MODES) {
        for (const row of PRESCRIPTIONS) {
          const what = `${locale}, ${mode}, ${row.medications} medications, ${row.lines} note lines, strips ${row.strips ? "on" : "off"}`;
          const rx = {
            ...rxSettings,
            printPaperMode: mode,
            margin: 120,
            doctorName: "د. سارة الكبيسي",
            speciality: "Internal medicine\nDiabetes and endocrinology",
            certificates: ["MBChB", "FICMS"],
            address: "12 Cedar Street, Old Town, Baghdad",
            showAddress: true,
            phoneNumber: "+9647701234567",
            showPhoneNumber: true,
            footerNote: "Bring this paper to your next visit.",
            showFooterNote: true,
            showVitalSigns: row.strips,
            showBodyMeasurement: row.strips,
            showDiagnoses: row.strips,
          };
          const lines = noteLines(row.lines, locale);
          const prescribed = medications(row.medications, locale);
          const { pages, placed, faults } = await printed(
            "/print/prescriptions",
            { patient: PATIENT, visit: VISIT, prescription: { note: lines.join("\n"), medications: prescribed } },
            rx,
            '.medication-name, [data-testid="print-note"] .typed-text > div, [data-testid="print-diagnosis"], [data-testid="medication-note"]',
          );
          assert.deepEqual(faults, [], what);
          const shown = placed.map((item) => item.text);
          const expected = [...(row.strips ? VISIT.diagnosesNames : []), ...prescribed.flatMap((line) => [line.name, ...(line.note ? [line.note] : [])]), ...lines];
          assert.deepEqual([...shown].sort(), [...expected].sort(), `${what}: every name, note and line printed once`);
          // Page breaks fall between rows: the medications' pages never go back.
          const medicationPages = placed.filter((item) => prescribed.some((line) => line.name === item.text)).map((item) => item.page);
          assert.deepEqual(medicationPages, [...medicationPages].sort((a, b) => a - b), `${what}: rows in order`);
          figures[`${locale} ${mode} ${row.medications}x${row.lines} strips ${row.strips}`] = pages;
          if (row.medications >= 10) assert.ok(pages > 1, `${what}: continues on a second sheet (${pages})`);
          if (row.medications === 1 && row.lines === 1) assert.equal(pages, 1, `${what}: one sheet while it fits`);
        }
        for (const long of LONG_PAGES) {
          const { pages, placed, faults } = await printed(long.route, long.request, { ...rxSettings, printPaperMode: mode, margin: 120, address: "Baghdad", showAddress: true }, long.items);
          assert.deepEqual(faults, [], `${locale}, ${mode}, ${long.route}`);
          assert.ok(pages > 1 && placed.length >= 30, `${locale}, ${mode}, ${long.route}: ${placed.length} items on ${pages} sheets`);
        }
      }
      await session.screenshot(`print-pages-last-${locale}`);
    });
  }
});

/**
 * Runs in the main window: from now on, every frame notes in `window.__overlaps` a previous-visit
 * or current-visit button that lies over the delete button or the patient's name.
 */
function watchOverlaps() {
  window.__overlaps = [];
  const boxes = (selector) => [...document.querySelectorAll(selector)].map((element) => element.getBoundingClientRect());
  const meet = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
  const look = () => {
    const guarded = boxes('[data-testid="delete-session"], [data-testid="session-patient"]');
    for (const button of boxes('[data-testid="previous-visit"], [data-testid="current-visit"]')) {
      if (guarded.some((box) => meet(box, button))) window.__overlaps.push(`${location.pathname} at ${Math.round(performance.now())}`);
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
  return true;
}

/** Whether `element`'s text `part` is drawn whole inside its own box (not in its cut-off overflow). */
function drawnWhole(element, part) {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.data.indexOf(part);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + part.length);
    const text = range.getBoundingClientRect();
    const box = node.parentElement.getBoundingClientRect();
    const window_ = { right: innerWidth, bottom: innerHeight };
    return text.left >= box.left - 1 && text.right <= box.right + 1 && text.right <= window_.right && text.bottom <= window_.bottom && text.width > 0;
  }
  return false;
}

describe("what was written shows whole on screen at 800 x 581", { timeout: scaled(300_000) }, () => {
  /** @type {Session} */ let session;
  const patient = patientRecord({ fullName: PATIENT.fullName, gender: "Male" });

  before(async () => {
    session = await Session.start("print-pages-screen");
    await session.page.setViewportSize({ width: 800, height: 581 });
    await seedVisits(session, patient, {
      earlier: 8,
      price: 0,
      diagnoses: ["Acute bronchitis"],
      medications: [
        { name: "Amoxicillin 500 mg capsules", frequency: "Twice daily", note: LONG_NOTE.en },
        { name: "Paracetamol", frequency: "3x", note: LONG_NOTE.ar },
      ],
      vitals: REALISTIC_VITALS,
    });
  });

  after(async () => {
    await session?.close();
  });

  for (const locale of LOCALES) {
    it(`the note in the visit history and the given name in the header, ${locale}`, async () => {
      await ok(session, "set_locale", { locale });
      await session.open("/");
      await session.page.reload();
      await session.waitForShell();
      const { page } = session;
      // The name as drawn (the other copy only sets the least width).
      const name = page.getByTestId("session-patient").locator('span[dir="auto"]').last();
      await name.waitFor();
      assert.ok(await name.evaluate(drawnWhole, "عبد الرحمن"), `${locale}: "عبد الرحمن" whole in the header`);

      await navigate(page, `/patients/${patient.id}`);
      const item = page.getByTestId("history-visit").filter({ hasText: "Acute bronchitis" }).first();
      await item.locator(".mantine-Accordion-control").click();
      const card = item.getByTestId("prescription");
      await card.waitFor();
      for (const note of Object.values(LONG_NOTE)) {
        const badge = card.getByTestId("medication-note").filter({ hasText: note });
        await badge.scrollIntoViewIfNeeded();
        const fit = await badge.evaluate((element) => {
          const label = element.querySelector(".mantine-Badge-label");
          const box = element.getBoundingClientRect();
          const row = element.closest('[data-testid="prescription-line"]').getBoundingClientRect();
          return { cut: label.scrollWidth > label.clientWidth + 1, inRow: box.left >= row.left - 1 && box.right <= row.right + 1, text: label.textContent };
        });
        assert.deepEqual(fit, { cut: false, inRow: true, text: note }, `${locale}: "${note}" whole in its row`);
      }
      await session.screenshot(`print-pages-history-${locale}`);
    });
  }

  it("draws no previous-visit button over the delete button or the name while pages change, the size reported late", async () => {
    // The window's engine reports an element's size a frame or more after it first paints it: here
    // every size report is held back as long.
    await session.page.context().addInitScript(() => {
      const Observer = window.ResizeObserver;
      window.ResizeObserver = class extends Observer {
        constructor(callback) {
          super((entries, observer) => setTimeout(() => callback(entries, observer), 300));
        }
      };
    });
    await ok(session, "set_locale", { locale: "en" });
    await session.open("/");
    await session.page.reload();
    await session.waitForShell();
    const { page } = session;
    await page.evaluate(watchOverlaps);
    const routes = ["/patients", "/", "/visits", "/", "/medications", "/", "/settings", "/", "/operations", "/"];
    for (const route of routes) {
      await page.getByRole("navigation").locator(`a[href="${route}"]`).first().click();
      await page.waitForTimeout(600);
    }
    assert.deepEqual(await page.evaluate(() => window.__overlaps), []);
    assert.ok(await page.getByTestId("current-visit").isVisible(), "the buttons show once measured");
  });
});

/** Page count and text of each page of a PDF file. */
async function readPdf(path) {
  const document = await getDocument({ data: new Uint8Array(readFileSync(path)), verbosity: 0 }).promise;
  const pages = [];
  for (let number = 1; number <= document.numPages; number += 1) {
    const content = await (await document.getPage(number)).getTextContent();
    pages.push(content.items.map((item) => item.str).join(" ").normalize("NFKC"));
  }
  await document.destroy();
  return pages;
}

describe("the real window prints every sheet the layout has", { timeout: scaled(300_000) }, () => {
  const unavailable = windowsUnavailable();
  let display;
  let program;
  let folder;

  before(async () => {
    if (unavailable) return;
    display = await startDisplay();
    folder = mkdtempSync(join(tmpdir(), "quillon-prints-"));
    program = new Program({ name: "print-pages-window", env: { QUILLON_HEADLESS: "0", DISPLAY: display.display, QUILLON_TEST_PRINT_DIR: folder } });
    await program.waitForInterface();
    await eventually(() => run("main", `return document.querySelector("nav") !== null;`), "the main window's interface", 60_000);
  });

  after(async () => {
    await program?.stop();
    await display?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const call = async (path, body) => {
    const { origin, token } = program.interfaces.at(-1);
    const response = await fetch(`${origin}${path}`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const text = await response.text();
    return { status: response.status, body: text ? JSON.parse(text) : null };
  };
  /** Runs `script` (an async function's body) in window `window`; its result, or undefined while it fails. */
  const run = async (window, script) => {
    const { status, body } = await call("/test/run-script", { window, script });
    return status === 200 ? body : undefined;
  };

  /** What pages the window's layout had for a request with `count` medications, and the PDF it printed. */
  async function printThroughWindow(count, locale) {
    const prescribed = medications(count, locale);
    const request = {
      dir: "ltr",
      report: "",
      instructions: "",
      visit: JSON.stringify(VISIT),
      patient: JSON.stringify(PATIENT),
      prescription: JSON.stringify({ note: noteLines(3, locale).join("\n"), medications: prescribed }),
      "requested-tests": JSON.stringify(""),
    };
    await run("main", `for (const [key, value] of Object.entries(${JSON.stringify(request)})) localStorage.setItem(key, value); return true;`);
    const before = readdirSync(folder).length;
    const opened = await call("/ipc/plugin:webview%7Ccreate_webview_window", {
      options: { label: "print", url: "/print/prescriptions", title: "Prescriptions", width: 559, height: 794, focus: true, center: true },
    });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    // The window prints a quarter of a second after its sheets show: the layout is read before.
    const pages = await eventually(
      () => run("print", `return document.querySelectorAll('[data-testid="print-paper"]').length || null;`),
      "the print window's sheets",
      30_000,
      20,
    );
    const file = await eventually(() => {
      const files = readdirSync(folder).filter((name) => name.endsWith(".pdf"));
      return files.length > before && files.sort((a, b) => Number(a.match(/\d+/)[0]) - Number(b.match(/\d+/)[0])).at(-1);
    }, "the printed PDF file", 60_000);
    // The file is whole once the window that printed it has closed.
    await eventually(async () => (await run("print", "return true;")) === undefined, "the print window to close", 30_000);
    return { pages, pdf: await readPdf(join(folder, file)), prescribed };
  }

  it("draws no previous-visit button over the delete button or the name in ten page changes", { skip: unavailable }, async () => {
    const clinic = { invoke: (command, args) => call(`/ipc/${command}`, args) };
    const patient = patientRecord({ fullName: PATIENT.fullName, gender: "Male" });
    await seedVisits(clinic, patient, { earlier: 8, price: 0, diagnoses: ["Acute bronchitis"], medications: [{ name: "Amoxicillin", frequency: "3x", note: "" }] });
    await run("main", "location.reload(); return true;");
    await eventually(() => run("main", `return document.querySelector('[data-testid="session-patient"]') !== null;`), "the open visit in the header", 60_000);
    await run("main", `return (${watchOverlaps})();`);
    for (const route of ["/patients", "/", "/visits", "/", "/medications", "/", "/settings", "/", "/operations", "/"]) {
      await run("main", `document.querySelector('nav a[href="${route}"]').click(); return true;`);
      await new Promise((resolve) => setTimeout(resolve, scaled(800)));
    }
    assert.deepEqual(await run("main", "return window.__overlaps;"), []);
    assert.equal(await run("main", `return document.querySelector('[data-testid="current-visit"]') !== null;`), true, "the buttons show once measured");
    const id = (await call("/ipc/visits_active_session", {})).body.session.id;
    await call("/ipc/visits_close_session", { id });
  });

  it("as many PDF pages as sheets, each medication's name in the text", { skip: unavailable }, async () => {
    const figures = {};
    for (const [count, locale] of [
      [3, "en"],
      [7, "ar"],
      [14, "en"],
    ]) {
      await call("/ipc/set_locale", { locale });
      await call("/ipc/set_rx_settings", {
        data: { ...(await call("/ipc/get_rx_settings", {})).body, printPaperMode: "Base", showVitalSigns: true, showBodyMeasurement: true, showDiagnoses: true, address: "Baghdad", showAddress: true },
      });
      const { pages, pdf, prescribed } = await printThroughWindow(count, locale);
      figures[`${count} medications`] = { sheets: pages, pdfPages: pdf.length };
      assert.equal(pdf.length, pages, `${count} medications: ${pages} sheets laid out, ${pdf.length} PDF pages`);
      // Runs of glyphs come out with or without blanks between them.
      const text = pdf.join("").replace(/\s+/g, "");
      for (const line of prescribed) assert.ok(text.includes(line.name.replace(/\s+/g, "")), `${count} medications: "${line.name}" in the PDF`);
    }
    console.log(`real window: ${JSON.stringify(figures)}`);
    assert.ok(figures["14 medications"].sheets > 1);
  });
});
