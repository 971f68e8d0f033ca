// The update server's side of the fake online services: the manifest for this program's target,
// architecture and version, and the packages it names.
const MANIFEST_PATH = "/updates/Quillon/linux/x86_64/3.3.18";

export class UpdateServer {
  constructor() {
    /** @type {null | { version: string, package: Buffer, signature: string, notes?: string }} */
    this.current = null;
    this.manifestRequests = [];
    this.downloads = [];
    this.serial = 0;
  }

  /** Offers `package` as version `version` with `signature` (Base64 of its .minisig file). */
  offer({ version, package: bytes, signature, notes = "Fixes and improvements." }) {
    this.serial += 1;
    this.current = { version, package: bytes, signature, notes, file: `quillon-${version}-${this.serial}.gz` };
  }

  /** The server reports nothing newer. */
  offerNothing() {
    this.current = null;
  }

  /** Answers the request when it is the update server's; false otherwise. */
  handle(request, response, url, origin) {
    if (url.pathname.startsWith("/updates/")) {
      this.manifestRequests.push(url.pathname);
      if (url.pathname !== MANIFEST_PATH) {
        response.writeHead(404).end();
      } else if (!this.current) {
        response.writeHead(204).end();
      } else {
        const manifest = {
          version: this.current.version,
          notes: this.current.notes,
          pub_date: "2026-11-01T09:00:00Z",
          platforms: {
            "linux-x86_64": { url: `${origin}/packages/${this.current.file}`, signature: this.current.signature },
          },
        };
        response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(manifest));
      }
      return true;
    }
    if (url.pathname.startsWith("/packages/")) {
      this.downloads.push(url.pathname);
      if (this.current && url.pathname === `/packages/${this.current.file}`) {
        response.writeHead(200, { "Content-Type": "application/gzip" }).end(this.current.package);
      } else {
        response.writeHead(404).end();
      }
      return true;
    }
    return false;
  }
}
