// The relay between the clinic and its laboratory and pharmacy, a Socket.IO server on a loopback
// address. It records every connection and event, acknowledges requests unless told not to, and
// delivers results to the connected clinic.
import { createServer } from "node:http";
import { Server } from "socket.io";
import { listenOn } from "./listen.mjs";

export class FakeRelay {
  /** Starts on `host` (a 127.0.0.x address) at a free port. */
  static async start(host = "127.0.0.4") {
    const relay = new FakeRelay(host);
    await listenOn(relay.http, host);
    return relay;
  }

  constructor(host) {
    this.host = host;
    /** Whether test and prescription requests are acknowledged. */
    this.acknowledges = true;
    /** @type {{ token: string, version: string }[]} */
    this.connections = [];
    /** @type {{ event: string, payload: unknown }[]} */
    this.events = [];
    /** @type {import("socket.io").Socket[]} */
    this.sockets = [];
    this.http = createServer();
    this.io = new Server(this.http, { cors: { origin: true } });
    this.io.on("connection", (socket) => {
      this.connections.push({ token: String(socket.handshake.query.token), version: String(socket.handshake.query.version) });
      this.sockets.push(socket);
      socket.on("disconnect", () => (this.sockets = this.sockets.filter((other) => other !== socket)));
      for (const [event, ack] of [
        ["request-tests", "request-tests-ack"],
        ["pharmacy-prescription", "pharmacy-prescription-ack"],
      ]) {
        socket.on(event, (payload) => {
          this.events.push({ event, payload });
          if (this.acknowledges) socket.emit(ack, { ok: true });
        });
      }
      socket.on("tests-results-ack", (payload) => this.events.push({ event: "tests-results-ack", payload }));
    });
  }

  get url() {
    return `http://${this.host}:${this.http.address().port}`;
  }

  eventsOf(event) {
    return this.events.filter((received) => received.event === event).map((received) => received.payload);
  }

  /** Sends a laboratory result to every connected clinic window. */
  deliverResult(result) {
    for (const socket of this.sockets) socket.emit("tests-results", result);
  }

  async close() {
    await new Promise((resolve) => this.io.close(() => resolve()));
  }
}
