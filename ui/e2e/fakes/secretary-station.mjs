// The secretary station at reception on a loopback address, port 8899: it answers the discovery
// probe with its clinic account, pairs and pings with its state, records every request, and talks
// to the program's LAN server from its own address (the program answers only its paired station).
import { randomUUID } from "node:crypto";
import { createServer, request } from "node:http";
import { patientRecord } from "../support/clinic.mjs";
import { listenOn } from "./listen.mjs";

const STATION_PORT = 8899;

/** A booking as the secretary station sends it: a patient record with the visit's price and vital signs. */
export function appointment({ fullName, gender = "Female", birthDate = "1990-04-02", price = 25000 }) {
  return {
    id: randomUUID(),
    patient: patientRecord({ fullName, birthDate, phoneNumber: "07701234567", gender, bloodType: "" }),
    price,
    spo2: 98,
    heartRate: 72,
    temperature: 37,
    bloodSugar: 90,
    bloodPressureSystolic: 120,
    bloodPressureDiastolic: 80,
  };
}

export class FakeSecretaryStation {
  /** Listens on `host` (127.0.0.x) port 8899 for the clinic account `accountId`. */
  static async start(host, accountId) {
    const station = new FakeSecretaryStation(host, accountId);
    await listenOn(station.server, host, STATION_PORT);
    return station;
  }

  constructor(host, accountId) {
    this.host = host;
    this.accountId = accountId;
    this.version = "v3.1.0";
    /** @type {ReturnType<typeof appointment>[]} */
    this.pendingAppointments = [];
    /** @type {{ method: string, path: string, body: string }[]} */
    this.received = [];
    /** The program's LAN port, for the requests this station makes. */
    this.lanPort = 0;
    this.server = createServer((req, res) => this.route(req, res));
  }

  requestsTo(path) {
    return this.received.filter((received) => received.path === path);
  }

  get state() {
    return { version: this.version, accountId: this.accountId, ip: this.host, pendingAppointments: this.pendingAppointments };
  }

  async route(req, res) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const path = new URL(req.url, "http://station").pathname;
    if (path !== "/discover") this.received.push({ method: req.method, path, body: Buffer.concat(chunks).toString("utf8") });
    const reply = (value) => res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(value));
    if (path === "/discover") return reply({ accountId: this.accountId });
    if (path === "/connect" || path === "/ping") return reply(this.state);
    reply(null);
    // Asked to send a booked patient in: the station posts the booking, as reception would.
    const entered = /^\/enter-patient\/(.+)$/.exec(path);
    if (entered) {
      const booking = this.pendingAppointments.find((candidate) => candidate.id === decodeURIComponent(entered[1]));
      if (booking) {
        this.pendingAppointments = this.pendingAppointments.filter((candidate) => candidate !== booking);
        this.post("/open-visit/new", booking).catch(() => undefined);
      }
    }
  }

  /** A request to the program's LAN server from this station's address; resolves with {status, body}. */
  send(method, path, body) {
    return new Promise((resolve, reject) => {
      const text = body === undefined ? "" : JSON.stringify(body);
      const req = request(
        {
          host: "127.0.0.1",
          port: this.lanPort,
          localAddress: this.host,
          method,
          path,
          headers: { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(text) },
        },
        async (res) => {
          const chunks = [];
          for await (const chunk of res) chunks.push(chunk);
          resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString("utf8") });
        },
      );
      req.on("error", reject);
      req.end(text);
    });
  }

  post(path, body) {
    return this.send("POST", path, body);
  }

  async close() {
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
  }
}
