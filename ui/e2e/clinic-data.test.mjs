// The clinic-data page as the doctor uses it: add, rename, search and delete entries of two
// catalogs, with the page's notices and confirmation, in English and then in Arabic.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { Session, eventually } from "./support/session.mjs";
import { hangBound } from "./support/timing.mjs";

/** The names in the table of the tab on screen, top to bottom. */
async function tableNames(page) {
  return page.locator("tbody tr td:first-child").allInnerTexts();
}

/**
 * How the table on screen is drawn: how many cells have a vertical border, and where the Mentions
 * column stands, measured from the table's end edge (the right in English, the left in Arabic).
 */
async function tableShape(page) {
  return page.locator(".mantine-datatable-table >> visible=true").evaluate((table) => {
    const box = table.getBoundingClientRect();
    const rtl = getComputedStyle(table).direction === "rtl";
    const verticalBorders = [...table.querySelectorAll("td, th")].filter((cell) => {
      const style = getComputedStyle(cell);
      return parseFloat(style.borderLeftWidth) > 0 || parseFloat(style.borderRightWidth) > 0;
    }).length;
    const mentions = table.querySelectorAll("th")[1].getBoundingClientRect();
    return {
      verticalBorders,
      mentionsFromEnd: Math.round(rtl ? mentions.left - box.left : box.right - mentions.right),
      mentionsWidth: Math.round(mentions.width),
    };
  });
}

/** Asserts that the notices on screen, once settled, cover neither the navigation rail nor the table's page buttons. */
async function assertNoticesClear(page, at) {
  const boxes = (selector) =>
    page.locator(`${selector} >> visible=true`).evaluateAll((elements) => elements.map((element) => element.getBoundingClientRect().toJSON()));
  let notices = [];
  await eventually(async () => {
    const before = JSON.stringify(await boxes(".mantine-Notification-root"));
    // Two looks a moment apart, well within a notice's life on screen, however busy the machine.
    await page.waitForTimeout(300);
    notices = await boxes(".mantine-Notification-root");
    return before === JSON.stringify(notices);
  }, `${at}: the notices to settle`);
  assert.ok(notices.length > 0, `${at}: notices on screen`);
  const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  for (const [name, selector] of [["rail", "nav"], ["pager", ".mantine-Pagination-root"]]) {
    const covered = await boxes(selector);
    assert.ok(covered.length > 0, `${at}: the ${name} on screen`);
    for (const box of covered) assert.ok(!notices.some((notice) => overlaps(notice, box)), `${at}: a notice covers the ${name}`);
  }
}

/** The entries the back end lists in full, by name. */
async function storedNames(session, catalog) {
  const { status, body } = await session.invoke(`${catalog}_list_all`);
  assert.equal(status, 200);
  return body.map((entry) => entry.name);
}

/**
 * Adds, renames, searches and deletes on the tab on screen, in the words of `texts`; checks every
 * step against the screen and against what the back end stores.
 */
async function exerciseTab(session, catalog, texts) {
  const { page } = session;
  await page.getByRole("tab", { name: texts.tab, exact: true }).click();
  await page.getByPlaceholder(texts.search).waitFor();

  // Add: blanks around the name and a comma inside it are not stored.
  await page.getByRole("button", { name: texts.add }).click();
  const field = page.getByLabel(texts.name);
  await field.waitFor();
  await field.fill(`  ${texts.first}, ${texts.firstTail}  `);
  await field.press("Enter");
  await page.getByText(texts.saved).waitFor();
  await field.waitFor({ state: "detached" });
  const added = `${texts.first} ${texts.firstTail}`;
  await eventually(async () => (await tableNames(page)).includes(added), `"${added}" in the table`);
  assert.deepEqual(await storedNames(session, catalog), [added]);

  // An empty name cannot be saved.
  await page.getByRole("button", { name: texts.add }).click();
  await field.fill(" , ");
  assert.equal(await page.getByRole("button", { name: texts.save }).isDisabled(), true);
  await field.press("Escape");
  await field.waitFor({ state: "detached" });

  // Rename the row through its pencil.
  const row = page.locator("tbody tr", { hasText: added });
  await row.getByRole("button", { name: "edit" }).click();
  assert.equal(await field.inputValue(), added);
  await field.fill(texts.renamed);
  await page.getByRole("button", { name: texts.save }).click();
  await eventually(async () => (await tableNames(page)).includes(texts.renamed), `"${texts.renamed}" in the table`);
  assert.deepEqual(await storedNames(session, catalog), [texts.renamed]);

  // Search, as typed, anywhere in the name.
  await page.getByRole("button", { name: texts.add }).click();
  await field.fill(texts.second);
  await field.press("Enter");
  await eventually(async () => (await tableNames(page)).length === 2, "two rows");
  await page.getByPlaceholder(texts.search).fill(texts.searchFor);
  await eventually(async () => JSON.stringify(await tableNames(page)) === JSON.stringify([texts.second]), "the search's one row");
  await page.getByPlaceholder(texts.search).fill("");
  await eventually(async () => (await tableNames(page)).length === 2, "both rows again");

  // Delete behind the confirmation; cancelling keeps the row.
  const renamedRow = page.locator("tbody tr", { hasText: texts.renamed });
  await renamedRow.getByRole("button", { name: "delete" }).click();
  await page.getByText(texts.areYouSure).waitFor();
  await page.getByText(texts.areYouSureText).waitFor();
  await page.getByRole("button", { name: texts.cancel }).click();
  assert.deepEqual((await storedNames(session, catalog)).sort(), [texts.renamed, texts.second].sort());
  await renamedRow.getByRole("button", { name: "delete" }).click();
  await page.getByRole("button", { name: texts.confirm }).click();
  await page.getByText(texts.deleted).waitFor();
  await eventually(async () => JSON.stringify(await tableNames(page)) === JSON.stringify([texts.second]), "the deleted row gone");
  assert.deepEqual(await storedNames(session, catalog), [texts.second]);
}

describe("the clinic-data page", { timeout: hangBound(240_000) }, () => {
  /** @type {Session} */ let session;
  /** The English table's shape, which the Arabic one must match. */
  let englishTable;

  before(async () => {
    session = await Session.start("clinic-data");
  });

  after(async () => {
    await session?.close();
  });

  it("adds, renames, searches and deletes tests and surgeries in English", async () => {
    await session.open("/clinic-data");
    await session.waitForShell();
    assert.equal(await session.page.getByRole("tab", { selected: true }).innerText(), "Tests");
    const english = {
      name: "Name",
      save: "Save",
      areYouSure: "Are you sure?",
      areYouSureText: "Are you sure you want to do this action?",
      cancel: "Cancel",
      confirm: "Confirm",
    };
    await exerciseTab(session, "tests", {
      ...english,
      tab: "Tests",
      add: "Add test",
      search: "Search tests",
      saved: "Test saved successfully",
      deleted: "Test deleted successfully",
      first: "Complete blood",
      firstTail: "count",
      renamed: "CBC",
      second: "Lipid profile",
      searchFor: "LIP",
    });
    await session.screenshot("clinic-data-tests-en");
    await assertNoticesClear(session.page, "en");
    englishTable = await tableShape(session.page);
    assert.equal(englishTable.verticalBorders, 0);
    await exerciseTab(session, "surgeries", {
      ...english,
      tab: "Surgeries",
      add: "Add surgery",
      search: "Search surgeries",
      saved: "Surgery saved successfully",
      deleted: "Surgery deleted successfully",
      first: "Appendectomy",
      firstTail: "open",
      renamed: "Laparoscopic appendectomy",
      second: "Cholecystectomy",
      searchFor: "chole",
    });
    assert.deepEqual(session.pageErrors, []);
  });

  it("does the same on the drugs and complaints tabs in Arabic, right to left", async () => {
    // A new start of the window reads the settings again; then the page is reached from the rail.
    await session.reopenInArabic();
    await session.page.getByRole("navigation").getByRole("link", { name: "بيانات العيادة", exact: true }).click();
    assert.equal(await session.page.getByRole("tab", { selected: true }).innerText(), "التحاليل");
    const arabic = {
      name: "الاسم",
      save: "حفظ",
      areYouSure: "هل انت متأكد؟",
      areYouSureText: "هل انت متأكد من رغبتك بالقيام بهذا العملية؟",
      cancel: "إلغاء",
      confirm: "تأكيد",
    };
    await exerciseTab(session, "drugs", {
      ...arabic,
      tab: "ادوية",
      add: "اضافة دواء",
      search: "البحث عن دواء",
      saved: "تم حفظ الدواء بنجاح",
      deleted: "تم حذف الدواء بنجاح",
      first: "باراسيتامول",
      firstTail: "500",
      renamed: "باراسيتامول شراب",
      second: "أموكسيسيلين",
      searchFor: "أموكس",
    });
    await exerciseTab(session, "complaints", {
      ...arabic,
      tab: "الشكاوي",
      add: "اضافة شكوى",
      search: "البحث عن شكوى",
      saved: "تم حفظ الشكوى بنجاح",
      deleted: "تم حذف الشكوى بنجاح",
      first: "صداع",
      firstTail: "نصفي",
      renamed: "صداع مزمن",
      second: "ألم في البطن",
      searchFor: "البطن",
    });
    await session.screenshot("clinic-data-complaints-ar");
    await assertNoticesClear(session.page, "ar");
    // The same table in both directions: no column borders, the Mentions column in the same place.
    assert.deepEqual(await tableShape(session.page), englishTable);
    assert.deepEqual(session.pageErrors, []);
  });
});
