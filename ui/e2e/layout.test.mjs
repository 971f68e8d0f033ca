// The settings page and the print-layout editor at the window sizes the doctor meets (the restored
// window is 800 x 600), in English and in Arabic: nothing covers anything, everything can be
// reached, and a picture of every tab is kept. Dialogs, drawers and menus open over the frame
// without moving any of it.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { patientRecord, seedVisits } from "./support/clinic.mjs";
import { artifactsDir } from "./support/paths.mjs";
import { Session } from "./support/session.mjs";
import { textsIn } from "./support/texts.mjs";
import { hangBound, scaled } from "./support/timing.mjs";

const SIZES = [
  { width: 800, height: 600 },
  { width: 1024, height: 768 },
  { width: 1366, height: 768 },
];

const LANGUAGES = [
  {
    locale: "en",
    tabs: ["General", "Prescription", "Frequencies", "Patients fields", "Review of systems", "Data and backup"],
    edit: "Edit prescription",
    save: "Save",
  },
  {
    locale: "ar",
    tabs: ["عام", "الوصفة الطبية", "اوقات الدواء", "حقول المرضى", "مراجعة الأجهزة", "البيانات والنسخ الاحتياطي"],
    edit: "تعديل الوصفة الطبية",
    save: "حفظ",
  },
];

const pictures = join(artifactsDir, "layout");

/** Whether two boxes share any area (touching edges do not count). */
function overlaps(a, b) {
  return a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5 && a.y < b.y + b.height - 0.5 && b.y < a.y + a.height - 0.5;
}

/** Whether `inner` lies wholly inside `outer`. */
function inside(inner, outer) {
  return inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;
}

/** The boxes of the elements `selector` finds under `root`, as the page lays them out. */
async function boxes(locator) {
  return locator.evaluateAll((nodes) =>
    nodes.map((node) => {
      const { x, y, width, height } = node.getBoundingClientRect();
      return { x, y, width, height, text: node.textContent };
    }),
  );
}

/**
 * Notes, at every frame from now on, where the frame's parts lie; the function returned stops and
 * gives every part's box that differed from the one it had at the start, and the start's boxes.
 */
async function watchFrame(page) {
  await page.evaluate(() => {
    const parts = { navigation: ".mantine-AppShell-navbar", aside: ".mantine-AppShell-aside", header: ".mantine-AppShell-header", footer: ".mantine-AppShell-footer", main: ".mantine-AppShell-main" };
    const boxes = () =>
      Object.fromEntries(
        Object.entries(parts).map(([name, selector]) => {
          const box = document.querySelector(selector)?.getBoundingClientRect();
          return [name, box ? [box.x, box.y, box.width, box.height].map(Math.round).join(",") : "none"];
        }),
      );
    const watch = { first: boxes(), moves: new Set(), running: true };
    window.__frameWatch = watch;
    const look = () => {
      if (!watch.running) return;
      const now = boxes();
      for (const name of Object.keys(parts)) if (now[name] !== watch.first[name]) watch.moves.add(`${name} ${watch.first[name]} -> ${now[name]}`);
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
  return () =>
    page.evaluate(() => {
      const watch = window.__frameWatch;
      watch.running = false;
      return { first: watch.first, moves: [...watch.moves] };
    });
}

/** Texts on the page that are cut by their own box (text wider than the box that shows it). */
async function clippedTexts(locator) {
  return locator.evaluateAll((nodes) => nodes.filter((node) => node.scrollWidth > node.clientWidth + 1).map((node) => node.textContent));
}

describe("the settings page and the print-layout editor at every window size", { timeout: hangBound(300_000) }, () => {
  /** @type {Session} */ let session;

  before(async () => {
    session = await Session.start("layout");
    mkdirSync(pictures, { recursive: true });
  });

  after(async () => {
    await session?.close();
  });

  it("keeps the status bar above the page and below every dialog and overlay", async (t) => {
    const { page } = session;
    await page.setViewportSize({ width: 1024, height: 768 });
    await page.goto("about:blank");
    const consoleErrors = [];
    const noteError = (message) => message.type() === "error" && consoleErrors.push(message.text());
    page.on("console", noteError);
    await session.open("/settings");
    await session.waitForShell();
    await page.waitForTimeout(scaled(1500));
    page.off("console", noteError);
    // A refused call is not tried again: each shows once at most.
    t.diagnostic(`console errors while the page loads: ${consoleErrors.length}: ${consoleErrors.join(" | ")}`);
    const backup = page.getByTestId("backup-button");
    /** What a click at the middle of the status bar's backup button would reach. */
    const reached = () =>
      backup.evaluate((button) => {
        const { x, y, width, height } = button.getBoundingClientRect();
        const top = document.elementFromPoint(x + width / 2, y + height / 2);
        return button.contains(top) ? "status bar" : (top?.closest(".mantine-Modal-root") ? "dialog" : top?.tagName);
      });
    const settled = () => page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));

    // Above the page: the page scrolls under it.
    assert.equal(await reached(), "status bar");
    await backup.click();

    // The full-screen print-layout editor covers it: the backup dialog cannot open over the editor.
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await page.getByRole("tab", { name: "Prescription", exact: true }).click();
    await page.getByTestId("edit-print-layout").click();
    await page.getByRole("dialog").waitFor();
    await settled();
    assert.equal(await reached(), "dialog");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });

    // A dialog's overlay dims it like the rest of the window.
    await backup.click();
    await page.getByRole("dialog").getByTestId("export-backup").waitFor();
    await settled();
    assert.equal(await reached(), "dialog");
    await session.screenshot(join("layout", "backup-dialog-over-status-bar"));
    await page.keyboard.press("Escape");
  });

  for (const language of LANGUAGES) {
    it(`keeps the tab labels in their column and the editor within the window (${language.locale})`, async () => {
      const { page } = session;
      const current = (await session.invoke("get_settings")).body;
      assert.equal((await session.invoke("set_settings", { data: { ...current, locale: language.locale } })).status, 200);

      for (const size of SIZES) {
        const at = `${language.locale} ${size.width}x${size.height}`;
        await page.setViewportSize(size);
        // A new document each time: the settings' language is read when the page loads.
        await page.goto("about:blank");
        await session.open("/settings");
        await session.waitForShell();
        const list = page.getByRole("tablist");
        await page.getByRole("tab", { name: language.tabs[0], selected: true }).waitFor();

        for (const [index, label] of language.tabs.entries()) {
          const tab = page.getByRole("tab", { name: label, exact: true });
          await tab.click();
          await page.getByRole("tab", { name: label, selected: true }).waitFor();
          const panel = page.getByRole("tabpanel", { name: label });
          await panel.waitFor();
          await session.screenshot(join("layout", `settings-${language.locale}-${size.width}x${size.height}-${index + 1}`));
          const listBox = await list.boundingBox();
          const panelBox = await panel.boundingBox();
          const what = `${at}, tab "${label}"`;
          assert.ok(!overlaps(listBox, panelBox), `${what}: the tabs ${JSON.stringify(listBox)} and the panel ${JSON.stringify(panelBox)} overlap`);
          // Every label and icon stays inside its own tab, and every tab inside the list.
          for (const part of await boxes(list.locator('[role="tab"] > span'))) {
            assert.ok(inside(part, listBox), `${what}: "${part.text}" ${JSON.stringify(part)} leaves the tab list ${JSON.stringify(listBox)}`);
            assert.ok(!overlaps(part, panelBox), `${what}: "${part.text}" lies over the panel`);
          }
          // The panel's content stays within the panel's column, and nothing of it over the tabs.
          const spill = await panel.evaluate((node, edge) => {
            const limit = node.getBoundingClientRect();
            return [...node.querySelectorAll("*")]
              .filter((child) => child.getClientRects().length > 0 && getComputedStyle(child).visibility !== "hidden")
              .map((child) => ({ child, box: child.getBoundingClientRect() }))
              .filter(({ box }) => box.width > 0 && (box.left < limit.left - edge || box.right > limit.right + edge))
              .map(({ child, box }) => `${child.tagName}.${child.className} ${Math.round(box.left)}..${Math.round(box.right)}`)
              .slice(0, 5);
          }, 1);
          assert.deepEqual(spill, [], `${what}: content outside the panel`);
        }

        // The print-layout editor: the preview whole, every control readable, the save button reachable.
        await page.getByRole("tab", { name: language.tabs[1], exact: true }).click();
        await page.getByTestId("edit-print-layout").click();
        const editor = page.getByRole("dialog");
        await editor.waitFor();
        // The dialog's opening transition ends before the picture is taken.
        await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
        await session.screenshot(join("layout", `print-editor-${language.locale}-${size.width}x${size.height}`));
        const form = page.getByTestId("print-layout-form");
        const preview = editor.getByTestId("print-preview");
        const viewport = { x: 0, y: 0, ...size };
        const previewBox = await preview.boundingBox();
        const formBox = await form.boundingBox();
        assert.ok(inside(previewBox, viewport), `${at}: the preview ${JSON.stringify(previewBox)} is cut by the window`);
        assert.ok(!overlaps(previewBox, formBox), `${at}: the preview lies over the form`);
        // The preview shows the whole sheet: its paper is as wide as the preview's frame allows.
        const paper = await preview.getByTestId("print-paper").boundingBox();
        assert.ok(inside({ ...paper, width: paper.width - 2, height: paper.height - 2 }, previewBox), `${at}: the sheet is cut`);
        assert.deepEqual(await clippedTexts(form.locator(".mantine-SegmentedControl-label")), [], `${at}: cut labels`);
        const save = form.getByRole("button", { name: language.save, exact: true });
        await save.scrollIntoViewIfNeeded();
        const saveBox = await save.boundingBox();
        assert.ok(inside(saveBox, viewport), `${at}: the save button ${JSON.stringify(saveBox)} is out of the window`);
        await save.click({ trial: true });
        await page.keyboard.press("Escape");
        await editor.waitFor({ state: "detached" });
      }
    });
  }

  it("keeps the navigation and the aside where they are while a dialog, a drawer or a menu is open, in both directions", async () => {
    const { page } = session;
    await seedVisits(session, patientRecord({ fullName: "Layla Hassan", gender: "Female" }), {
      earlier: 8,
      price: 1000,
      diagnoses: ["Acute bronchitis"],
      medications: [{ name: "Amoxicillin 500 mg", frequency: "Every 8 hours", note: "" }],
    });
    const settled = () => page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished.catch(() => undefined))));
    for (const locale of ["ar", "en"]) {
      const text = textsIn(locale);
      const current = (await session.invoke("get_settings")).body;
      assert.equal((await session.invoke("set_settings", { data: { ...current, locale } })).status, 200);
      for (const size of [{ width: 800, height: 581 }, SIZES.at(-1)]) {
        const at = `${locale} ${size.width}x${size.height}`;
        await page.setViewportSize(size);
        await page.goto("about:blank");
        await session.open("/");
        await session.waitForShell();
        const menuButton = page.getByRole("button", { name: text("allPreviousVisits"), exact: true });
        await menuButton.waitFor();
        await page.locator(".mantine-AppShell-aside").getByText("Layla Hassan").first().waitFor();
        await settled();
        const stop = await watchFrame(page);
        const openers = [
          { what: "the report dialog", open: () => page.getByTestId("report-button").click(), shown: page.getByRole("dialog") },
          { what: "the chat drawer", open: () => page.getByRole("button", { name: text("chat"), exact: true }).click(), shown: page.getByTestId("chat-drawer") },
          { what: "the previous visits' menu", open: () => menuButton.click(), shown: page.getByRole("menu") },
        ];
        for (const { what, open, shown } of openers) {
          await open();
          await shown.waitFor();
          await settled();
          await session.screenshot(join("layout", `still-${locale}-${size.width}x${size.height}-${what.replace(/\W+/g, "-")}`));
          await page.keyboard.press("Escape");
          await shown.waitFor({ state: "detached" });
          await settled();
        }
        const { first, moves } = await stop();
        assert.deepEqual(moves, [], `${at}: the frame moved while something was open over it`);
        // What held still is the frame as laid out: the navigation at the start side, the aside at the end.
        const [navX, , navWidth] = first.navigation.split(",").map(Number);
        const [asideX, , asideWidth] = first.aside.split(",").map(Number);
        if (locale === "ar") assert.ok(navX + navWidth === size.width && asideX === 0, `${at}: ${JSON.stringify(first)}`);
        else assert.ok(navX === 0 && asideX + asideWidth === size.width, `${at}: ${JSON.stringify(first)}`);
      }
    }
  });
});
