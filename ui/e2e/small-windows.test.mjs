// Every screen at the restored window's 800 x 600 and at 1366 x 768, in English and in Arabic, with a
// patient who has eight earlier visits, long names and realistic vital signs: no control lies
// outside the window or under another element, no page is taller than the window, the header keeps
// every control and the open patient's given name, the vital signs stay whole and in sight in the
// consultation, an earlier visit and the visit history, a note typed at the bottom of the
// consultation keeps its line above the status bar, charts and tables fit their boxes, the Arabic
// tables keep their column borders. Then the four printed pages with English and Arabic texts: what
// the doctor typed reads as typed.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { REALISTIC_VITALS, ok, openVisit, patientRecord, seedVisits } from "./support/clinic.mjs";
import { artifactsDir, repoRoot } from "./support/paths.mjs";
import { storePrintRequest } from "./support/print.mjs";
import { assertReads, wordsOf } from "./support/reading.mjs";
import { Session, eventually, navigate } from "./support/session.mjs";
import { textsIn } from "./support/texts.mjs";
import { hangBound, scaled } from "./support/timing.mjs";

// The restored 800 x 600 window keeps 800 x 581 for the page once its title bar is drawn.
const SIZES = [
  { width: 800, height: 581 },
  { width: 1366, height: 768 },
];
const LOCALES = ["en", "ar"];
const pictures = join(artifactsDir, "small-windows");

const ADDRESS = "12 Cedar Street, Old Town";
const PATIENT = patientRecord({
  fullName: "Alexandrina Montgomery-Fitzgerald Abdulrahman Al-Khatib",
  gender: "Female",
  birthDate: "1980-03-04T00:00:00Z",
  phoneNumber: "+9647701234567",
  fileCode: "F-2026-000417",
  address: `${ADDRESS}, Baghdad Governorate`,
  job: "Secondary school mathematics teacher",
  illnessesNames: ["Hypertension of long standing", "Type 2 diabetes mellitus"],
  surgeriesNames: ["Appendectomy"],
});
const UNNAMED_GENDER = patientRecord({ fullName: "Sam Nobody", gender: "NotSpecified", phoneNumber: "07701112233" });
const SURGERY = "Laparoscopic cholecystectomy with intraoperative cholangiography";
const HOSPITAL = "Al-Rafidain General Teaching Hospital of the Capital";
const PRICE = 22000;
const EARLIER_VISITS = 8;
const INSTRUCTION = { title: "Low salt diet", content: "<p>Eat less than 5 g of salt a day.</p><p>Walk 30 minutes every morning.</p>" };

/** The routes of the main window, with what shows that each has its data on screen. */
function routes(ids) {
  return [
    { path: "/", ready: '[data-testid="workspace"]' },
    { path: "/patients", ready: ".mantine-datatable tbody tr td" },
    { path: `/patients/${ids.patient}`, ready: '[data-testid="visits-history"]' },
    { path: "/patients/add", ready: "form" },
    { path: `/patients/edit/${ids.patient}`, ready: "form input" },
    { path: "/visits", ready: ".mantine-datatable tbody tr td" },
    { path: "/operations", ready: ".mantine-datatable tbody tr td" },
    { path: "/operations/add", ready: "form" },
    { path: `/operations/edit/${ids.operation}`, ready: "form input" },
    { path: `/operations/${ids.operation}`, ready: '[data-testid="operation-card"]' },
    { path: "/medications", ready: '[data-testid="medications-page"]' },
    { path: "/instructions", ready: '[data-testid="instruction-card"]' },
    { path: "/instructions/add", ready: ".ProseMirror" },
    { path: `/instructions/edit/${ids.instruction}`, ready: ".ProseMirror" },
    { path: "/clinic-data", ready: '[role="tablist"]' },
    { path: "/finance", ready: "table" },
    { path: "/settings", ready: '[role="tablist"]' },
    { path: "/help", ready: '[data-testid="help-version"]' },
  ];
}

/**
 * What is wrong with the layout on screen, found in the page: controls outside the window, cut
 * by a box that clips them, or under another element; badges and headings cut short; tables wider
 * than their box; tables that ask for column borders and lack some between two cells.
 */
function layoutFaults() {
  const faults = [];
  const name = (node) => {
    const text = (node.getAttribute?.("aria-label") || node.textContent || "").trim().replace(/\s+/g, " ").slice(0, 40);
    const test = node.getAttribute?.("data-testid");
    return `${node.tagName?.toLowerCase()}${test ? `[${test}]` : ""}${node.className && typeof node.className === "string" ? `.${node.className.split(" ")[0]}` : ""} "${text}"`;
  };
  const { innerWidth: width, innerHeight: height } = window;
  const header = document.querySelector(".mantine-AppShell-header")?.getBoundingClientRect();
  const footer = document.querySelector(".mantine-AppShell-footer")?.getBoundingClientRect();
  const top = header?.bottom ?? 0;
  const bottom = footer?.top ?? height;
  const clips = (node) => /(hidden|auto|scroll|clip)/.test(getComputedStyle(node).overflowX + getComputedStyle(node).overflowY);
  const controls = document.querySelectorAll(
    'button, a[href], input:not([type="hidden"]), textarea, select, [role="button"], [role="tab"], [role="checkbox"], [role="switch"], [role="combobox"]',
  );
  for (const control of controls) {
    if (!control.checkVisibility({ visibilityProperty: true })) continue;
    if (control.closest(".mantine-Popover-dropdown, .mantine-Tooltip-tooltip, [data-position-fixed-hidden]")) continue;
    const box = control.getBoundingClientRect();
    if (box.width < 2 || box.height < 2) continue;
    const x = (box.left + box.right) / 2;
    const y = (box.top + box.bottom) / 2;
    // A box that clips the control: the control is hidden when its middle lies out of it (a closed
    // panel, a scrolled list), and cut when only a side lies out of it.
    let hidden = false;
    for (let node = control.parentElement; node && node !== document.body; node = node.parentElement) {
      if (!clips(node)) continue;
      const limit = node.getBoundingClientRect();
      if (y < limit.top || y > limit.bottom || x < limit.left || x > limit.right) {
        hidden = true;
        break;
      }
      if (box.left < limit.left - 1 || box.right > limit.right + 1) faults.push(`${name(control)} is cut at its side by ${name(node).slice(0, 60)}`);
    }
    if (hidden) continue;
    const inFrame = control.closest(".mantine-AppShell-header, .mantine-AppShell-navbar, .mantine-AppShell-footer");
    if (box.left < -1 || box.right > width + 1 || (inFrame && (box.top < -1 || box.bottom > height + 1))) {
      faults.push(`${name(control)} lies outside the window at ${Math.round(box.left)}..${Math.round(box.right)}`);
      continue;
    }
    // Scrolled under the header or the status bar: not a fault of the layout.
    if (!inFrame && (y < top || y > bottom)) continue;
    if (getComputedStyle(control).pointerEvents === "none") continue;
    const hit = document.elementFromPoint(x, y);
    if (!hit) faults.push(`${name(control)} has nothing at its middle`);
    else if (!control.contains(hit) && !(hit.tagName === "LABEL" && hit.control === control) && !hit.closest(".mantine-ScrollArea-scrollbar")) {
      faults.push(`${name(control)} lies under ${name(hit)}`);
    }
  }
  // A field is wide enough to read what it holds (a visual acuity's two digits at the least).
  for (const field of document.querySelectorAll(".mantine-Input-input")) {
    if (!field.checkVisibility()) continue;
    const { width: fieldWidth, top: fieldTop, bottom: fieldBottom } = field.getBoundingClientRect();
    if (fieldBottom < top || fieldTop > bottom) continue;
    if (fieldWidth > 0 && fieldWidth < 48) faults.push(`${name(field)} is only ${Math.round(fieldWidth)} px wide`);
  }
  // Badges, button and tab labels and column headings are never cut short.
  for (const label of document.querySelectorAll(".mantine-Badge-label, .mantine-Button-label, .mantine-Tabs-tabLabel, .mantine-SegmentedControl-label, .mantine-datatable-ellipsis, th")) {
    if (!label.checkVisibility()) continue;
    if (label.scrollWidth > label.clientWidth + 1) faults.push(`${name(label)} is cut (${label.scrollWidth} > ${label.clientWidth})`);
  }
  // A label that wraps does so between words: no more lines than words. A date never wraps.
  const linesOf = (label) => {
    const tops = new Set();
    const walker = document.createTreeWalker(label, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const rect of range.getClientRects()) if (rect.width > 0) tops.add(Math.round(rect.top));
    }
    return tops.size;
  };
  for (const label of document.querySelectorAll(".mantine-Badge-label, .mantine-Button-label")) {
    if (!label.checkVisibility()) continue;
    const words = label.textContent.trim().split(/[\s-]+/).filter(Boolean).length;
    const lines = linesOf(label);
    if (lines > Math.max(words, 1)) faults.push(`${name(label)} breaks a word (${lines} lines for ${words} words)`);
    if (lines > 1 && /^\d{4}-\d{1,2}-\d{1,2}/.test(label.textContent.trim())) faults.push(`${name(label)} breaks a date over ${lines} lines`);
  }
  // The navigation keeps every link whole inside its rail, above the status bar.
  const rail = document.querySelector(".mantine-AppShell-navbar")?.getBoundingClientRect();
  for (const link of document.querySelectorAll(".mantine-AppShell-navbar a")) {
    const box = link.getBoundingClientRect();
    if (rail && (box.top < rail.top - 0.5 || box.bottom > Math.min(rail.bottom, bottom) + 0.5)) faults.push(`${name(link)} is cut by the navigation's foot (${Math.round(box.top)}..${Math.round(box.bottom)} in ${Math.round(rail.top)}..${Math.round(rail.bottom)})`);
  }
  // Tables fit their box: no part of a table lies beyond its scroll area's side.
  for (const viewport of document.querySelectorAll(".mantine-datatable-scroll-area-viewport")) {
    if (viewport.scrollWidth > viewport.clientWidth + 1) faults.push(`a table is wider than its box (${viewport.scrollWidth} > ${viewport.clientWidth})`);
  }
  for (const table of document.querySelectorAll("main table, aside table")) {
    const box = table.getBoundingClientRect();
    const holder = table.closest(".mantine-Paper-root, aside, main").getBoundingClientRect();
    if (box.width > 0 && (box.left < holder.left - 1 || box.right > holder.right + 1)) faults.push(`a table runs past its box (${Math.round(box.left)}..${Math.round(box.right)})`);
  }
  // Between every two cells of a row that asks for column borders, one border.
  const rtl = document.documentElement.dir === "rtl";
  for (const row of document.querySelectorAll("tr")) {
    const cells = [...row.children].filter((cell) => cell.hasAttribute("data-with-column-border"));
    for (let index = 1; index < cells.length; index += 1) {
      const before = getComputedStyle(cells[index - 1]);
      const after = getComputedStyle(cells[index]);
      const width = rtl ? parseFloat(before.borderLeftWidth) + parseFloat(after.borderRightWidth) : parseFloat(before.borderRightWidth) + parseFloat(after.borderLeftWidth);
      if (width === 0) {
        faults.push(`no column border between cells ${index} and ${index + 1} of a ${row.closest("thead") ? "heading" : "table"} row`);
        break;
      }
    }
  }
  return [...new Set(faults)];
}

/**
 * What makes the page other than the window's height: a document taller than the window, a window
 * scrolled (the whole frame shifted), a main pane that runs on under the status bar.
 */
function frameFaults() {
  const faults = [];
  const root = document.documentElement;
  const height = Math.max(root.scrollHeight, document.body.scrollHeight);
  if (height !== window.innerHeight) faults.push(`the document is ${height} px high in a ${window.innerHeight} px window`);
  const scrolled = root.scrollTop + document.body.scrollTop;
  if (scrolled !== 0) faults.push(`the window is scrolled by ${scrolled} px`);
  const bar = document.querySelector(".mantine-AppShell-footer").getBoundingClientRect();
  const pane = document.querySelector("main .mantine-ScrollArea-root")?.getBoundingClientRect();
  if (pane && pane.bottom > bar.top + 0.5) faults.push(`the main pane ends at ${Math.round(pane.bottom)}, under the status bar from ${Math.round(bar.top)}`);
  return faults;
}

/**
 * The line of `field` (a text area) that holds the caret, which must be at the end of its text:
 * the last line of what the field shows.
 */
function caretLine(field) {
  if (field.selectionStart !== field.value.length) return null;
  const style = getComputedStyle(field);
  const box = field.getBoundingClientRect();
  const unseen = field.scrollHeight - field.clientHeight - field.scrollTop;
  const bottom = box.bottom - parseFloat(style.borderBottomWidth) - parseFloat(style.paddingBottom) - unseen;
  const height = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.2;
  const top = bottom - height;
  const hit = document.elementFromPoint((box.left + box.right) / 2, (top + bottom) / 2);
  return { top, bottom, seen: hit === field, hit: hit ? `${hit.tagName.toLowerCase()}.${(hit.getAttribute("class") ?? "").split(" ")[0]}` : "nothing" };
}

/**
 * What keeps the text in `root` (or `part` of it) from being read whole: a piece of it outside the
 * window, the main pane (for text in it) or a box that clips it (its button, a strip, a card, a
 * scroll area), or something else drawn at its middle (the aside, the status bar).
 */
function unreadText(root, part = null) {
  const faults = [];
  const label = (node) => `${node.tagName.toLowerCase()}.${(node.getAttribute("class") ?? "").split(" ")[0]}`;
  const limits = [["the window", { left: 0, top: 0, right: innerWidth, bottom: innerHeight }]];
  if (root.closest("main")) limits.push(["the main pane", document.querySelector("main .mantine-ScrollArea-root").getBoundingClientRect()]);
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let found = false;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = part === null ? node.data.search(/\S/) : node.data.indexOf(part);
    if (at < 0 || !node.parentElement.checkVisibility({ visibilityProperty: true })) continue;
    found = true;
    const text = part ?? node.data.trim();
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + text.length);
    const box = range.getBoundingClientRect();
    const holders = [...limits];
    for (let holder = node.parentElement; holder && holder !== document.body; holder = holder.parentElement) {
      const style = getComputedStyle(holder);
      if (/(hidden|auto|scroll|clip)/.test(style.overflowX + style.overflowY)) holders.push([label(holder), holder.getBoundingClientRect()]);
    }
    for (const [where, limit] of holders) {
      if (box.left < limit.left - 0.5 || box.right > limit.right + 0.5 || box.top < limit.top - 0.5 || box.bottom > limit.bottom + 0.5) {
        faults.push(`"${text}" at ${Math.round(box.left)}..${Math.round(box.right)} leaves ${where} (${Math.round(limit.left)}..${Math.round(limit.right)})`);
      }
    }
    // What takes no pointer (a label drawn as a button) is not found at its point: only its box counts.
    if (getComputedStyle(node.parentElement).pointerEvents === "none") continue;
    const hit = document.elementFromPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    if (!hit || !root.contains(hit)) faults.push(`"${text}" lies under ${hit ? label(hit) : "nothing"}`);
  }
  if (!found) faults.push(`"${part ?? root.textContent}" is not shown`);
  return faults;
}

/** Whether two boxes share any area (touching edges do not count). */
function overlaps(a, b) {
  return a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5 && a.y < b.y + b.height - 0.5 && b.y < a.y + a.height - 0.5;
}

function inside(inner, outer) {
  return inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;
}

async function boxesOf(locator) {
  return locator.evaluateAll((nodes) => nodes.map((node) => ({ ...node.getBoundingClientRect().toJSON(), text: node.textContent.trim() })));
}

/** Waits until the page shows `selector` and nothing moves any more (transitions, charts). */
async function settle(page, selector) {
  await page.locator(selector).first().waitFor({ timeout: scaled(15_000) });
  const finished = () => page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished.catch(() => undefined))));
  await finished();
  // What the data's arrival starts (a fading empty state, a chart's first drawing) ends too.
  await page.waitForTimeout(scaled(150));
  await finished();
}

/** The print request as the interface stores it, then the print window opened on `route`. */
async function printed(session, request, route, picture) {
  const { page } = session;
  await storePrintRequest(page, request);
  const [popup] = await Promise.all([page.context().waitForEvent("page"), page.evaluate((to) => window.open(to, "print", "popup,width=559,height=794"), route)]);
  await popup.waitForURL((url) => url.pathname === route);
  const paper = popup.getByTestId("print-paper");
  await paper.waitFor();
  await eventually(() => popup.evaluate(() => window.__printed.length === 1), "the page printed");
  await popup.evaluate(() => document.fonts.ready);
  await paper.screenshot({ path: join(pictures, `${picture}.png`) });
  return { popup, paper };
}

// The report's lines begin with a figure or hold one after a name: laid out in the other direction,
// the figure moves to the line's other end.
const PRINT_TEXTS = {
  en: {
    medication: { id: randomUUID(), name: "Amoxicillin 500 mg", frequency: "Every 8 hours", note: "After food" },
    note: "Take it with water.\nStop if a rash appears.",
    noteTokens: ["Take", "with", "water", "."],
    report: ["500 mg amoxicillin three times daily for 7 days", "12 Cedar Street, Old Town", "Rest at home for 3 days."],
    instructions: { html: INSTRUCTION.content, tokens: ["Eat", "less", "5", "g", "day", "."] },
    tests: ["Complete blood count", "Vitamin D 25-OH"],
    testTokens: ["Vitamin", "D", "25-OH"],
    direction: "ltr",
  },
  ar: {
    medication: { id: randomUUID(), name: "باراسيتامول 500 ملغ", frequency: "كل 8 ساعات", note: "بعد الأكل" },
    note: "اشرب الماء بكثرة.\nراجع الطبيب عند الحاجة.",
    noteTokens: ["اشرب", "الماء", "بكثرة", "."],
    report: ["500 ملغ باراسيتامول ثلاث مرات يوميا لمدة 7 أيام", "شارع الأرز 12، المدينة القديمة", "راحة في المنزل لمدة 3 أيام."],
    instructions: { html: "<p>قلل الملح في الطعام.</p><p>امش 30 دقيقة كل صباح.</p>", tokens: ["قلل", "الملح", "الطعام", "."] },
    tests: ["تحليل الدم الكامل", "فيتامين د"],
    testTokens: ["تحليل", "الدم", "الكامل"],
    direction: "rtl",
  },
};

describe("every screen from 800 x 600 up, and the printed pages, in both directions", { timeout: hangBound(600_000) }, () => {
  /** @type {Session} */ let session;
  const ids = { patient: PATIENT.id, operation: randomUUID(), instruction: randomUUID(), visit: null };

  before(async () => {
    mkdirSync(pictures, { recursive: true });
    session = await Session.start("small-windows");
    await session.notePrinting();
    const settings = (await session.invoke("get_settings")).body;
    const patientFields = ["fullName", "fileCode", "birthDate", "gender", "phoneNumber", "address", "maritalStatus", "job", "weight", "height", "bloodType", "chronicIllnesses", "allergies", "surgeries", "drugHistory"];
    await ok(session, "set_settings", { data: { ...settings, patientFields, showVitalSigns: true, showBodyMeasurements: true } });
    const rx = (await session.invoke("get_rx_settings")).body;
    await ok(session, "set_rx_settings", {
      data: { ...rx, printPaperMode: "Base", doctorName: "Dr. Huda Salman", address: ADDRESS, showAddress: true, phoneNumber: "+964 770 123 4567", showPhoneNumber: true },
    });
    await ok(session, "patients_create", { data: UNNAMED_GENDER, openSession: false });
    await seedVisits(session, PATIENT, {
      earlier: EARLIER_VISITS,
      price: PRICE,
      diagnoses: ["Acute bronchitis with a persistent productive cough"],
      medications: [{ name: "Amoxicillin 500 mg", frequency: "Every 8 hours", note: "" }],
      vitals: REALISTIC_VITALS,
      openLast: false,
    });
    await ok(session, "operations_create", {
      data: { id: ids.operation, patientId: PATIENT.id, surgeryName: SURGERY, hospitalName: HOSPITAL, assistant: "", anesthetist: "", anesthesia: "", summary: "", price: 1500000, profit: 500000, datetime: new Date().toISOString().replace(/\.\d+Z$/, "Z"), createdAt: "", status: "Scheduled" },
    });
    await ok(session, "papers_upload", {
      data: { file: join(repoRoot, "icons", "32x32.png"), patientId: PATIENT.id, connectionId: "", note: "", tests: ["Complete blood count with differential", "Glycated haemoglobin"], datetime: new Date().toISOString().replace(/\.\d+Z$/, "Z") },
    });
    await ok(session, "instructions_create", { data: { id: ids.instruction, ...INSTRUCTION } });
  });

  after(async () => {
    await session?.close();
  });

  it("lines up every patient of the open-visit search by its gender icon, a grey one when none is given", async () => {
    const { page } = session;
    await page.setViewportSize(SIZES[0]);
    await session.open("/");
    await session.waitForShell();
    await page.getByTestId("open-new-session").click();
    const rows = page.getByTestId("spotlight-patient");
    await eventually(async () => (await rows.count()) === 2, "both patients in the search");
    const icons = await rows.evaluateAll((nodes) => nodes.map((row) => row.querySelector("svg")?.getBoundingClientRect().toJSON() ?? null));
    assert.ok(icons.every(Boolean), "every row has an icon");
    assert.equal(new Set(icons.map((icon) => Math.round(icon.left))).size, 1, "the icons stand in one column");
    await rows.filter({ hasText: UNNAMED_GENDER.fullName }).getByTestId("gender-not-specified").waitFor();
    await page.keyboard.press("Escape");
    ids.visit = await openVisit(session, PATIENT.id, PRICE, REALISTIC_VITALS);
    await ok(session, "visits_set_medications", { id: ids.visit, medications: [{ id: randomUUID(), name: "Paracetamol 1 g", frequency: "When needed", note: "" }] });
    const nextWeek = new Date(Date.now() + 7 * 24 * 3600 * 1000).toISOString().replace(/T.*$/, "T00:00:00Z");
    await ok(session, "visits_set_return_date", { id: ids.visit, returnDate: nextWeek });
  });

  for (const locale of LOCALES) {
    it(`keeps every route usable at 800 x 600 and 1366 x 768 (${locale})`, async (t) => {
      const { page } = session;
      const text = textsIn(locale);
      await ok(session, "set_locale", { locale });
      await session.open("/");
      await page.reload();
      await session.waitForShell();
      await eventually(async () => (await page.evaluate(() => document.documentElement.dir)) === (locale === "ar" ? "rtl" : "ltr"), "the direction");
      const faults = [];
      for (const size of SIZES) {
        await page.setViewportSize(size);
        const viewport = { x: 0, y: 0, ...size };
        for (const route of routes(ids)) {
          const at = `${locale} ${size.width}x${size.height} ${route.path}`;
          await navigate(page, route.path);
          await settle(page, route.ready);
          await page.mouse.move(size.width / 2, size.height - 2);
          const picture = `${locale}-${size.width}x${size.height}-${route.path.replace(/\/[0-9a-f-]{36}/, "/id").replace(/\//g, "_") || "_"}`;
          await page.screenshot({ path: join(pictures, `${picture}.png`) });
          for (const fault of await page.evaluate(layoutFaults)) faults.push(`${at}: ${fault}`);
          for (const fault of await page.evaluate(frameFaults)) faults.push(`${at}: ${fault}`);
          // The rest of the page and of the aside, a window's height at a time.
          for (const pane of ["main", "aside"]) {
            const viewport = page.locator(`${pane} .mantine-ScrollArea-viewport`).first();
            if ((await viewport.count()) === 0) continue;
            const { scrollHeight, clientHeight } = await viewport.evaluate((node) => ({ scrollHeight: node.scrollHeight, clientHeight: node.clientHeight }));
            for (let offset = clientHeight * 0.8; offset < scrollHeight - clientHeight * 0.2; offset += clientHeight * 0.8) {
              await viewport.evaluate((node, to) => {
                node.scrollTop = to;
              }, offset);
              await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
              for (const fault of await page.evaluate(layoutFaults)) faults.push(`${at} (${pane} scrolled ${Math.round(offset)}): ${fault}`);
              if (route.path === "/" && pane === "main") await page.screenshot({ path: join(pictures, `${picture}-scrolled-${Math.round(offset)}.png`) });
            }
            await viewport.evaluate((node) => {
              node.scrollTop = 0;
            });
          }

          // The header: every button inside the window and clear of the others.
          const headerButtons = await boxesOf(page.locator(".mantine-AppShell-header").locator("button, a[href]"));
          for (const button of headerButtons) assert.ok(inside(button, viewport), `${at}: header control "${button.text}" ${JSON.stringify(button)} is out of the window`);
          for (const [index, a] of headerButtons.entries()) {
            for (const b of headerButtons.slice(index + 1)) assert.ok(!overlaps(a, b), `${at}: header controls "${a.text}" and "${b.text}" overlap`);
          }
          await page.getByTestId("connection-status").click({ trial: true, timeout: scaled(2_000) });
          await page.mouse.move(size.width / 2, size.height - 2);
        }

        // The earlier visits give way to their menu before they crowd the header.
        await navigate(page, "/");
        await settle(page, '[data-testid="workspace"]');
        const inline = await page.getByTestId("previous-visit").count();
        const menu = await page.getByRole("button", { name: text("allPreviousVisits") }).count();
        t.diagnostic(`${size.width}x${size.height}: ${inline} earlier visits inline, menu ${menu === 1}`);
        assert.equal(menu, 1, "eight earlier visits are all in the menu");
        assert.ok(size.width > 800 ? inline === 7 : inline >= 1 && inline < 7, `${size.width}: ${inline} inline buttons`);

        // The return date and the prescription line show what they hold whole.
        for (const field of [page.getByTestId("return-date"), page.getByTestId("prescription-row").first().locator("input").first()]) {
          const { value, scrollWidth, clientWidth } = await field.evaluate((node) => ({ value: node.value, scrollWidth: node.scrollWidth, clientWidth: node.clientWidth }));
          assert.ok(value !== "" && scrollWidth <= clientWidth + 1, `${size.width}: "${value}" is cut in its field (${scrollWidth} > ${clientWidth})`);
        }

        // The workspace's vital signs lie clear of the aside, whole.
        const aside = await page.locator("aside").boundingBox();
        for (const sign of await boxesOf(page.getByTestId("vital-signs").locator("button"))) {
          assert.ok(!overlaps(sign, aside), `${size.width}: the vital sign "${sign.text}" lies under the aside`);
          assert.ok(inside(sign, viewport), `${size.width}: the vital sign "${sign.text}" is out of the window`);
        }

        // The patients chart fits its column and leaves the figures beside it clear.
        await navigate(page, "/patients");
        await settle(page, ".recharts-surface");
        const column = await page.getByTestId("stat-chart").boundingBox();
        const chart = await page.getByTestId("stat-chart").locator(".recharts-surface").boundingBox();
        const numbers = await page.getByTestId("stat-numbers").boundingBox();
        assert.ok(inside(chart, column), `${size.width}: the chart ${JSON.stringify(chart)} runs out of its column ${JSON.stringify(column)}`);
        assert.ok(!overlaps(chart, numbers), `${size.width}: the chart runs under the figures`);
      }
      assert.deepEqual(faults, [], `layout faults:\n${faults.join("\n")}`);
    });
  }

  /** Opens the window at `size` in `locale`, on the workspace of the open visit. */
  async function openWorkspace(locale, size = SIZES[0]) {
    const { page } = session;
    await page.setViewportSize(size);
    await ok(session, "set_locale", { locale });
    await session.open("/");
    await page.reload();
    await session.waitForShell();
    await eventually(async () => (await page.evaluate(() => document.documentElement.dir)) === (locale === "ar" ? "rtl" : "ltr"), "the direction");
    await settle(page, `[data-testid="workspace"][data-visit="${ids.visit}"]`);
  }

  // Each button's text as it reads, spaces left out.
  const SHOWN_VITALS = ["88", "37.4", "BP130/85", "BS112", "SpO297"];

  for (const locale of LOCALES) {
    it(`keeps realistic vital signs whole and in sight at 800 x 581 wherever they are shown (${locale})`, async () => {
      const { page } = session;
      await openWorkspace(locale);
      const workspaceSigns = '[data-testid="workspace"] [data-testid="vital-signs"] button';
      const places = [
        { where: "the consultation", signs: workspaceSigns, show: async () => undefined },
        {
          where: "an earlier visit",
          signs: workspaceSigns,
          show: async () => {
            await page.getByTestId("previous-visit").last().click();
            await settle(page, `[data-testid="workspace"]:not([data-visit="${ids.visit}"])`);
          },
        },
        {
          where: "the visit history",
          signs: '[data-testid="history-visit"] [data-testid="vital-signs"] button',
          show: async () => {
            await navigate(page, `/patients/${PATIENT.id}`);
            await settle(page, '[data-testid="history-visit"]');
            await page.getByTestId("history-visit").first().locator("button").first().click();
            await settle(page, '[data-testid="history-visit"] [data-testid="vital-signs"]');
          },
        },
      ];
      const faults = [];
      for (const { where, signs, show } of places) {
        await show();
        await page.mouse.move(SIZES[0].width / 2, SIZES[0].height - 2);
        await session.screenshot(join("small-windows", `vital-signs-${locale}-${where.replace(/\W+/g, "-")}`));
        const shown = [];
        for (const sign of await page.locator(signs).all()) {
          if (!(await sign.isVisible())) continue;
          shown.push((await sign.textContent()).replace(/\s+/g, ""));
          for (const fault of await sign.evaluate(unreadText)) faults.push(`${locale} ${where}: ${fault}`);
        }
        assert.deepEqual(shown, SHOWN_VITALS, `${where}: the strip shows the visit's vital signs`);
        const sideways = await page.locator("main .mantine-ScrollArea-viewport").first().evaluate((node) => node.scrollWidth - node.clientWidth);
        if (sideways > 1) faults.push(`${locale} ${where}: the main pane scrolls sideways by ${sideways} px`);
      }
      assert.deepEqual(faults, [], `vital signs out of sight:\n${faults.join("\n")}`);
    });

    it(`keeps the line being typed at the bottom of the consultation above the status bar (${locale})`, async () => {
      const { page } = session;
      const text = textsIn(locale);
      await openWorkspace(locale);
      await eventually(async () => (await page.getByTestId("workspace").getAttribute("data-locked")) === "false", "the open visit unlocked");
      const pane = page.locator("main .mantine-ScrollArea-viewport").first();
      await page.getByTestId("prescription-note-toggle").click();
      const note = page.getByRole("textbox", { name: text("prescriptionNote") });
      await eventually(() => note.evaluate((node) => node === document.activeElement), "the note field focused");
      // The field at the very bottom of the pane, where each new line pushes it towards the status bar.
      await pane.evaluate((node) => {
        node.scrollTop = node.scrollHeight;
      });
      const line = locale === "en" ? "Take one tablet after food, line" : "تناول قرصا بعد الأكل، السطر";
      const faults = [];
      try {
        for (let index = 1; index <= 10; index += 1) {
          if (index > 1) await page.keyboard.press("Enter");
          await page.keyboard.insertText(`${line} ${index}`);
          await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
          const caret = await note.evaluate(caretLine);
          const field = await note.boundingBox();
          const bar = await page.locator(".mantine-AppShell-footer").boundingBox();
          const header = await page.locator(".mantine-AppShell-header").boundingBox();
          assert.ok(caret, `line ${index}: the caret is at the end of the note`);
          if (caret.bottom > bar.y + 0.5) faults.push(`line ${index}: the caret's line ends at ${Math.round(caret.bottom)}, under the status bar from ${Math.round(bar.y)}`);
          if (field.y + field.height > bar.y + 0.5) faults.push(`line ${index}: the field ends at ${Math.round(field.y + field.height)}, under the status bar from ${Math.round(bar.y)}`);
          if (caret.top < header.y + header.height - 0.5) faults.push(`line ${index}: the caret's line starts at ${Math.round(caret.top)}, under the header`);
          if (!caret.seen) faults.push(`line ${index}: ${caret.hit} lies over the caret's line`);
          for (const fault of await page.evaluate(frameFaults)) faults.push(`line ${index}: ${fault}`);
        }
        await session.screenshot(join("small-windows", `typed-note-${locale}`));
        assert.deepEqual(faults, [], `the line being typed out of sight:\n${faults.join("\n")}`);
      } finally {
        // The visit goes back to having no note for the tests after this one.
        const typed = await note.inputValue();
        await note.blur();
        if (typed) await eventually(async () => (await session.invoke("visits_get_session", { id: ids.visit })).body.prescriptionNote === typed, "the note saved");
        await ok(session, "visits_set_prescription_note", { id: ids.visit, prescriptionNote: "" });
      }
    });

    it(`shows the open patient's given name whole in the header at 800 x 581 (${locale})`, async () => {
      const { page } = session;
      await openWorkspace(locale);
      const name = page.getByTestId("session-patient");
      const [given] = PATIENT.fullName.split(" ");
      assert.deepEqual(await name.evaluate(unreadText, given), [], `the given name "${given}" is cut in the header`);
      // The whole name on hover.
      assert.equal(await name.evaluate((node) => node.closest("[title]")?.getAttribute("title")), PATIENT.fullName);
    });
  }

  it("shows the details of the screens as asked, in both languages", async () => {
    const { page } = session;
    await page.setViewportSize(SIZES[0]);
    for (const locale of LOCALES) {
      const text = textsIn(locale);
      await ok(session, "set_locale", { locale });
      await session.open("/");
      await page.reload();
      await session.waitForShell();
      await settle(page, '[data-testid="workspace"]');

      // The prescription line: a large subtle note button, a blue light plus on the blank line.
      const note = page.getByTestId("row-note").last();
      assert.equal(await note.getAttribute("data-variant"), "subtle");
      assert.equal(await note.getAttribute("data-size"), "lg");
      const add = page.getByTestId("row-add");
      assert.equal(await add.getAttribute("data-variant"), "light");
      assert.match(await add.getAttribute("style"), /blue/);
      // A stored line has a red subtle trash button.
      const remove = page.getByTestId("row-remove");
      assert.equal(await remove.getAttribute("data-variant"), "subtle");
      assert.match(await remove.getAttribute("style"), /red/);
      assert.equal(await remove.locator("svg").getAttribute("class"), "tabler-icon tabler-icon-trash");
      await navigate(page, `/patients/${PATIENT.id}`);
      await settle(page, '[data-testid="visits-history"]');
      // The diagnoses of the visit history are light blue badges.
      const diagnosis = page.getByTestId("history-visit").first().locator(".mantine-Badge-root").filter({ hasText: "Acute bronchitis" });
      assert.equal(await diagnosis.getAttribute("data-variant"), "light");
      assert.match(await diagnosis.getAttribute("style"), /blue-light/);
      // An empty name list reads as grey text, not a badge.
      const aside = page.locator("aside");
      const badges = await aside.locator(".mantine-Badge-root").allTextContents();
      assert.ok(!badges.some((badge) => badge.toLowerCase() === text("notSpecified").toLowerCase()), `no badge reads "${text("notSpecified")}": ${badges}`);
      // The allergies and the drug history are empty lists.
      const empty = aside.locator("p").filter({ hasText: new RegExp(`^${text("notSpecified")}$`) });
      assert.equal(await empty.count(), 2);
      assert.equal(await empty.first().evaluate((node) => getComputedStyle(node).color), "rgb(134, 142, 150)", "grey 6");

      // The visits page groups the digits as the locale does.
      await navigate(page, "/visits");
      await settle(page, ".mantine-datatable tbody tr td");
      await eventually(async () => /^\$\d{1,3}(,\d{3})+$/.test(await page.getByTestId("visits-income").textContent()), "the income with its digits grouped");
      const cells = await page.locator(".mantine-datatable tbody tr").first().locator("td").allTextContents();
      assert.ok(cells.includes(PRICE.toLocaleString("en-US")), `a price cell reads ${PRICE.toLocaleString("en-US")}: ${cells}`);

      // An English sheet reads as typed on its card, whatever the interface's direction.
      await navigate(page, "/instructions");
      await settle(page, '[data-testid="instruction-content"] p');
      await assertReads(page.getByTestId("instruction-content").locator("p").first(), ["day", "."], "ltr", `${locale} instruction card`);

      // The chat input's placeholder is in the interface's language.
      await page.getByRole("button", { name: text("chat"), exact: true }).click();
      assert.equal(await page.getByTestId("chat-input").getAttribute("placeholder"), text("chatMessage"));
      await page.keyboard.press("Escape");
      await session.screenshot(join("small-windows", `details-${locale}`));
    }
  });

  for (const locale of LOCALES) {
    it(`prints English and Arabic texts as typed, with the footer address as typed (${locale} interface)`, async () => {
      const { page } = session;
      await ok(session, "set_locale", { locale });
      await page.setViewportSize(SIZES[1]);
      await session.open("/");
      await page.reload();
      await session.waitForShell();
      const patient = (await session.invoke("patients_retrieve", { id: PATIENT.id })).body;
      const footer = (paper) => paper.getByTestId("print-footer").locator('[data-line="address"]');
      for (const [script, texts] of Object.entries(PRINT_TEXTS)) {
        const name = `${locale}-ui-${script}-text`;
        const checks = [
          {
            kind: "prescription",
            route: "/print/prescriptions",
            request: { patient, prescription: { note: texts.note, medications: [texts.medication] } },
            check: async (paper) => {
              await assertReads(paper.getByTestId("print-note").locator(".typed-text"), texts.noteTokens, texts.direction, `${name} prescription note`);
              const line = paper.getByTestId("print-medication");
              assert.match(await line.innerText(), new RegExp(texts.medication.name));
            },
          },
          {
            // The report is printed in the interface's direction, as the report window asks; each
            // of its paragraphs reads in the direction it was typed in, and so does a last line
            // stored without markup.
            kind: "report",
            route: "/print/report",
            request: { patient, report: `${texts.report.slice(0, -1).map((line) => `<p>${line}</p>`).join("")}${texts.report.at(-1)}`, dir: locale === "ar" ? "rtl" : "ltr" },
            check: async (paper) => {
              for (const [index, line] of texts.report.entries()) {
                await assertReads(paper.getByTestId("print-report"), wordsOf(line), texts.direction, `${name} report line ${index + 1}`);
              }
            },
          },
          {
            kind: "tests",
            route: "/print/requested-tests",
            request: { patient, requestedTests: { note: "", tests: texts.tests } },
            check: async (paper) => {
              const item = paper.getByTestId("print-test").filter({ hasText: texts.tests[0].split(" ")[0] });
              const [first] = await assertReads(paper.getByTestId("print-test").filter({ hasText: texts.testTokens[0] }), texts.testTokens, texts.direction, `${name} tests`);
              // Each name starts at its own side of the list: Arabic at the right, English at the left.
              const list = await paper.getByTestId("print-requested-tests").boundingBox();
              const start = texts.direction === "ltr" ? first.left - list.x : list.x + list.width - first.right;
              assert.ok(start >= 0 && start < 40, `${name}: a test name starts ${start} px from its side of the list`);
              assert.equal(await item.count(), 1);
            },
          },
          {
            kind: "instructions",
            route: "/print/instructions",
            request: { instructions: texts.instructions.html },
            check: async (paper) => {
              const sheet = paper.getByTestId("print-instructions");
              const [first] = await assertReads(sheet.locator("p").first(), texts.instructions.tokens, texts.direction, `${name} instructions`);
              const box = await sheet.boundingBox();
              const start = texts.direction === "ltr" ? first.left - box.x : box.x + box.width - first.right;
              assert.ok(start >= 0 && start < 40, `${name}: the sheet's first line starts ${start} px from its side`);
            },
          },
        ];
        for (const { kind, route, request, check } of checks) {
          const { popup, paper } = await printed(session, request, route, `print-${name}-${kind}`);
          // The address typed in English reads left to right inside the right-to-left footer.
          await assertReads(footer(paper), ["12", "Cedar", "Street", "Old", "Town"], "ltr", `${name} ${kind} footer address`);
          assert.match(await footer(paper).innerText(), new RegExp(ADDRESS));
          assert.deepEqual(await popup.evaluate(layoutFaults), [], `${name} ${kind}: the page's layout`);
          await check(paper);
          await popup.close();
        }
      }
    });
  }
});
