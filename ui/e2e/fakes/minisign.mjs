// A minisign key pair made at test time with Debian's minisign, and signatures in the form the
// update manifest carries (the Base64 text of the .minisig file).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

function minisign(args) {
  // -W: a key without a password, so nothing prompts.
  execFileSync("minisign", args, { stdio: ["ignore", "ignore", "pipe"] });
}

export class MinisignKey {
  constructor() {
    this.dir = mkdtempSync(join(tmpdir(), "quillon-e2e-minisign-"));
    this.publicKeyFile = join(this.dir, "update.pub");
    this.secretKeyFile = join(this.dir, "update.key");
    minisign(["-G", "-W", "-f", "-p", this.publicKeyFile, "-s", this.secretKeyFile]);
    /** What the program is given as its update key (QUILLON_UPDATER_PUBKEY). */
    this.publicKeyBase64 = readFileSync(this.publicKeyFile).toString("base64");
  }

  /** The Base64 text of the .minisig file of `data`. */
  sign(data, trustedComment = "quillon end-to-end test package") {
    const file = join(this.dir, `package-${Date.now()}-${Math.random().toString(16).slice(2)}`);
    writeFileSync(file, data);
    minisign(["-S", "-s", this.secretKeyFile, "-m", file, "-x", `${file}.minisig`, "-t", trustedComment]);
    return readFileSync(`${file}.minisig`).toString("base64");
  }

  remove() {
    rmSync(this.dir, { recursive: true, force: true });
  }
}
