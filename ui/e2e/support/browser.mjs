// Debian's Chromium driven by playwright-core, with a new empty profile and nothing that would
// reach out of the machine.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { chromiumPath } from "./paths.mjs";
import { followTimeScale } from "./timing.mjs";

const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** A headless browser with one page, in a profile that is removed on close. */
export async function launchBrowser({ locale = "en-US" } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "quillon-e2e-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1280, height: 800 },
    locale,
  });
  // Playwright's own waits (30 s by default) stretch with the load like the tests' waits.
  followTimeScale(context);
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    async close() {
      await context.close().catch(() => undefined);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
