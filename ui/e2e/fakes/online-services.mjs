// The maker's online services on a loopback address over HTTPS: the assistant ("/ai"), the
// laboratory and pharmacy connections, and the update server. Requests are recorded.
import { createServer } from "node:https";
import { makeCertificate } from "./tls.mjs";
import { UpdateServer } from "./update-server.mjs";
import { listenOn } from "./listen.mjs";

export class OnlineServices {
  /** Starts on `host` (a 127.0.0.x address) at a free port. */
  static async start(host = "127.0.0.3") {
    const services = new OnlineServices(host);
    await listenOn(services.server, host);
    return services;
  }

  constructor(host) {
    this.host = host;
    this.certificate = makeCertificate(host);
    this.updates = new UpdateServer();
    /** @type {{ method: string, path: string, query: URLSearchParams, authorization?: string }[]} */
    this.requests = [];
    this.connections = { "doctor-lab": [], "doctor-pharmacy": [] };
    /** The assistant's answer to a prompt; may return a promise (a slow service). */
    this.assistant = (prompt) => `<p>You asked: ${prompt}</p>`;
    this.server = createServer({ key: this.certificate.key, cert: this.certificate.cert }, (request, response) =>
      this.route(request, response),
    );
  }

  get origin() {
    return `https://${this.host}:${this.server.address().port}`;
  }

  /** What the program needs to reach and trust this host. */
  get programEnvironment() {
    return { QUILLON_ONLINE_SERVICES_URL: this.origin, QUILLON_CA_FILE: this.certificate.caFile };
  }

  requestsTo(path) {
    return this.requests.filter((request) => request.path === path);
  }

  async route(request, response) {
    const url = new URL(request.url, this.origin);
    this.requests.push({
      method: request.method,
      path: url.pathname,
      query: url.searchParams,
      authorization: request.headers.authorization,
    });
    try {
      if (this.updates.handle(request, response, url, this.origin)) return;
      if (url.pathname === "/ai") {
        const answer = await this.assistant(url.searchParams.get("prompt") ?? "");
        response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(answer);
        return;
      }
      const connection = /^\/connections\/(doctor-lab|doctor-pharmacy)$/.exec(url.pathname);
      if (connection) {
        response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(this.connections[connection[1]]));
        return;
      }
      response.writeHead(404).end();
    } catch (error) {
      response.writeHead(500).end(String(error));
    }
  }

  async close() {
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
    this.certificate.remove();
  }
}
