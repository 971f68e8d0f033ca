// A host that accepts connections and never answers: an online service that is down behind a
// network that still takes the connection.
import { createServer } from "node:net";
import { listenOn } from "./listen.mjs";

export class SilentHost {
  static async start(host = "127.0.0.6") {
    const silent = new SilentHost(host);
    await listenOn(silent.server, host);
    return silent;
  }

  constructor(host) {
    this.host = host;
    this.sockets = new Set();
    this.connections = 0;
    /** Every connection taken: when (performance.now()) and, once the caller gave up, when it closed. */
    this.taken = [];
    this.server = createServer((socket) => {
      this.connections += 1;
      this.sockets.add(socket);
      const connection = { at: performance.now(), closedAt: undefined };
      this.taken.push(connection);
      socket.on("close", () => {
        this.sockets.delete(socket);
        connection.closedAt = performance.now();
      });
      socket.on("error", () => undefined);
    });
  }

  /** The connections taken since `since` that are still held open. */
  heldSince(since) {
    return this.taken.filter((connection) => connection.at >= since && connection.closedAt === undefined);
  }

  get origin() {
    return `https://${this.host}:${this.server.address().port}`;
  }

  async close() {
    for (const socket of this.sockets) socket.destroy();
    await new Promise((resolve) => this.server.close(resolve));
  }
}
