// The update flow against the fake update server: the offer in the status bar, a package whose
// signature does not verify (refused, nothing replaced), and a correctly signed one (installed,
// then the program restarts).
import assert from "node:assert/strict";
import { chmodSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { gzipSync } from "node:zlib";
import { MinisignKey } from "./fakes/minisign.mjs";
import { OnlineServices } from "./fakes/online-services.mjs";
import { Session, eventually } from "./support/session.mjs";
import { hangBound } from "./support/timing.mjs";

/** Bytes that pass for a Linux program (the updater checks the ELF magic), never run. */
function program(label) {
  return Buffer.concat([Buffer.from([0x7f, 0x45, 0x4c, 0x46, 2, 1, 1, 0]), Buffer.from(`\0quillon test program ${label}\0`)]);
}

describe("the update flow", { timeout: hangBound(180_000) }, () => {
  /** @type {OnlineServices} */ let services;
  /** @type {Session} */ let session;
  /** @type {MinisignKey} */ let key;
  let targetDir;
  let target;
  const oldProgram = program("3.3.18");
  const newProgram = program("3.4.0");

  before(async () => {
    key = new MinisignKey();
    services = await OnlineServices.start("127.0.0.4");
    // The install target stands in for the program file: the test binary itself is never replaced.
    targetDir = mkdtempSync(join(tmpdir(), "quillon-e2e-install-"));
    target = join(targetDir, "tellaro-quillon");
    writeFileSync(target, oldProgram);
    chmodSync(target, 0o755);

    // Signed over the real package, served with one byte changed.
    const signedPackage = gzipSync(newProgram);
    const tampered = Buffer.from(signedPackage);
    tampered[tampered.length - 9] ^= 0x01;
    services.updates.offer({ version: "3.4.0", package: tampered, signature: key.sign(signedPackage) });

    session = await Session.start("update", {
      env: { ...services.programEnvironment, QUILLON_UPDATER_PUBKEY: key.publicKeyBase64, QUILLON_UPDATER_TARGET: target },
    });
    await session.open("/");
    await session.waitForShell();
  });

  after(async () => {
    await session?.close();
    await services?.close();
    key?.remove();
    if (targetDir) rmSync(targetDir, { recursive: true, force: true });
  });

  const offerButton = () => session.page.getByTestId("update-offer");

  async function settled() {
    await eventually(async () => (await offerButton().getAttribute("data-loading")) === null, "the update's loader to go", 30_000);
  }

  it('offers "Update to version 3.4.0" from the update server', async () => {
    await offerButton().waitFor();
    assert.equal(await offerButton().textContent(), "Update to version 3.4.0");
    assert.equal(await offerButton().getAttribute("data-warning"), "true");
    assert.ok(services.updates.manifestRequests.every((path) => path === "/updates/Quillon/linux/x86_64/3.3.18"));
  });

  it("refuses a package whose signature does not verify and replaces nothing", async () => {
    const before = statSync(target);
    await offerButton().click();
    await eventually(() => services.updates.downloads.length === 1, "the download");
    await settled();
    // The offer stays, and pressing again makes a new attempt, refused as well.
    assert.equal(await offerButton().textContent(), "Update to version 3.4.0");
    await offerButton().click();
    await eventually(() => services.updates.downloads.length === 2, "the second download");
    await settled();

    assert.deepEqual(readFileSync(target), oldProgram, "the program file is untouched");
    assert.equal(statSync(target).mtimeMs, before.mtimeMs);
    assert.deepEqual(readdirSync(targetDir), ["tellaro-quillon"], "no partial file is left beside it");
    assert.equal(session.program.interfaces.length, 1, "the program did not restart");
    assert.match(session.program.output, /does not match its signature/);
  });

  it("installs a correctly signed package once, even when pressed twice, and restarts", async () => {
    const signedPackage = gzipSync(newProgram);
    services.updates.offer({ version: "3.4.0", package: signedPackage, signature: key.sign(signedPackage) });
    const downloadsBefore = services.updates.downloads.length;
    // Every page mounts its own status bar, which asks the update server again.
    await session.page.getByRole("navigation").getByRole("link", { name: "Patients", exact: true }).click();
    await session.page.getByRole("link", { name: "Add patient" }).waitFor();
    await offerButton().waitFor();
    await eventually(() => services.updates.manifestRequests.length >= 2, "a new check");

    await session.markDocument();
    await offerButton().dblclick();
    await eventually(() => services.updates.downloads.length > downloadsBefore, "the download");
    // The restarted program finds nothing newer.
    services.updates.offerNothing();
    await session.program.waitForInterface(2);
    assert.equal(services.updates.downloads.length - downloadsBefore, 1, "one download for a double press");
    assert.deepEqual(readFileSync(target), newProgram, "the new program is in place");
    assert.equal(statSync(target).mode & 0o777, 0o755, "and keeps its permissions");
    assert.deepEqual(readdirSync(targetDir), ["tellaro-quillon"]);

    // The page loads anew from the restarted program by itself.
    await eventually(async () => !(await session.documentStillMarked().catch(() => true)), "the page loaded anew", 20_000);
    await session.waitForShell();
    const version = session.page.getByTestId("app-version");
    await eventually(async () => (await version.textContent()) === "v3.3.18", "the version after the restart");
  });
});
