// A certificate for a loopback address, made at test time, that the program is told to trust
// (QUILLON_CA_FILE): the fakes speak HTTPS like the real online services.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** A self-signed certificate for the IP address `host`; `caFile` is its path for the client. */
export function makeCertificate(host) {
  const dir = mkdtempSync(join(tmpdir(), "quillon-e2e-tls-"));
  const keyFile = join(dir, "key.pem");
  const caFile = join(dir, "certificate.pem");
  execFileSync(
    "openssl",
    [
      "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
      "-days", "2", "-subj", `/CN=${host}`, "-addext", `subjectAltName=IP:${host}`,
      "-keyout", keyFile, "-out", caFile,
    ],
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  return {
    key: readFileSync(keyFile),
    cert: readFileSync(caFile),
    caFile,
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}
