// Starts the built program headless with a fresh data folder of its own, reads the address of its
// interface from standard output, and stops it.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { constants, tmpdir } from "node:os";
import { join } from "node:path";
import { artifactsDir, programPath } from "./paths.mjs";
import { scaled } from "./timing.mjs";

const INTERFACE_LINE = /^Interface: (http:\/\/127\.0\.0\.1:(\d+))\/#token=(\S+)$/;
// Written once, with the test hooks on, when the program has answered its first command.
const FIRST_ANSWER_LINE = /^First command answered: (\S+)$/;
// Written, with the test hooks on, when the first request and the first command arrive.
const FIRST_REQUEST_LINE = /^First request: (\S+)$/;
const FIRST_COMMAND_LINE = /^First command received: (\S+)$/;
// The log's note that the main window was opened (at debug level).
const MAIN_WINDOW_LINE = /\]\[DEBUG\] window main opened/;

// Programs still running when the test process ends are killed, so none outlives its test file.
const running = new Set();
process.on("exit", () => {
  for (const child of running) child.kill("SIGKILL");
});

/** The test process's environment without what would point the program at a real user's folders. */
function baseEnvironment() {
  const environment = {};
  for (const [name, value] of Object.entries(process.env)) {
    if (["HOME", "DISPLAY", "WAYLAND_DISPLAY"].includes(name)) continue;
    if (name.startsWith("XDG_") || name.startsWith("QUILLON_")) continue;
    environment[name] = value;
  }
  environment.ASAN_OPTIONS ??= "detect_leaks=0";
  return environment;
}

/** The per-user folders of one run, all under `root` (as the C++ tests lay them out). */
export function programFolders(root) {
  const dataHome = join(root, "data");
  const appDir = join(dataHome, "com.tellaro.quillon");
  return {
    root,
    home: join(root, "home"),
    dataHome,
    runtimeDir: join(root, "run"),
    appDir,
    mainDir: join(appDir, "main"),
    logDir: join(appDir, "logs"),
  };
}

export class Program {
  /**
   * @param {{ name: string, env?: Record<string, string>, root?: string, path?: string }} options
   *   `name` names the log kept under the artifacts folder; `env` adds or replaces variables;
   *   `path` is another build of the program (a figure taken before and after a change).
   */
  constructor({ name, env = {}, root, path = programPath }) {
    if (!existsSync(path)) {
      throw new Error(`No program at ${path}: build it first (scripts/test.sh passes QUILLON_PROGRAM_PATH)`);
    }
    this.name = name;
    this.ownsRoot = !root;
    this.folders = programFolders(root ?? mkdtempSync(join(tmpdir(), "quillon-e2e-")));
    const { home, dataHome, runtimeDir } = this.folders;
    for (const folder of [home, dataHome, runtimeDir]) mkdirSync(folder, { recursive: true, mode: 0o700 });

    this.environment = {
      ...baseEnvironment(),
      HOME: home,
      XDG_DATA_HOME: dataHome,
      XDG_RUNTIME_DIR: runtimeDir,
      XDG_CONFIG_HOME: join(this.folders.root, "config"),
      XDG_CACHE_HOME: join(this.folders.root, "cache"),
      XDG_DESKTOP_DIR: join(home, "Desktop"),
      QUILLON_HEADLESS: "1",
      QUILLON_INTERFACE_PORT: "0",
      QUILLON_LAN_PORT: "0",
      QUILLON_LOCAL_IP: "127.0.0.1",
      QUILLON_TEST_HOOKS: "1",
      ...env,
    };
    this.output = "";
    this.errors = "";
    /** Every interface the program has announced, in order (a restart announces a new one). */
    this.interfaces = [];
    /** When the first command was answered, and which: `{ command, at }`. */
    this.firstAnswer = undefined;
    /** When the first request and the first command arrived: `{ path, at }`, `{ command, at }`. */
    this.firstRequest = undefined;
    this.firstCommand = undefined;
    /** When the log noted the main window opened, when it is written at all. */
    this.mainWindowAt = undefined;
    this.exitStatus = undefined;
    this.waiters = new Set();

    this.startedAt = performance.now();
    this.child = spawn(path, [], { env: this.environment, stdio: ["ignore", "pipe", "pipe"] });
    running.add(this.child);
    let pending = "";
    this.child.stdout.setEncoding("utf8");
    this.child.stdout.on("data", (chunk) => {
      this.output += chunk;
      pending += chunk;
      let end;
      while ((end = pending.indexOf("\n")) >= 0) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        const match = INTERFACE_LINE.exec(line);
        if (match) {
          this.interfaces.push({ url: match[0].slice("Interface: ".length), origin: match[1], port: Number(match[2]), token: match[3], at: performance.now() });
        }
        const answered = FIRST_ANSWER_LINE.exec(line);
        if (answered && !this.firstAnswer) this.firstAnswer = { command: answered[1], at: performance.now() };
        const requested = FIRST_REQUEST_LINE.exec(line);
        if (requested && !this.firstRequest) this.firstRequest = { path: requested[1], at: performance.now() };
        const received = FIRST_COMMAND_LINE.exec(line);
        if (received && !this.firstCommand) this.firstCommand = { command: received[1], at: performance.now() };
        if (!this.mainWindowAt && MAIN_WINDOW_LINE.test(line)) this.mainWindowAt = performance.now();
      }
      this.notify();
    });
    this.child.stderr.setEncoding("utf8");
    this.child.stderr.on("data", (chunk) => {
      this.errors += chunk;
    });
    this.exited = new Promise((resolve) => {
      this.child.on("exit", (code, signal) => {
        running.delete(this.child);
        this.exitStatus = code ?? 128 + (constants.signals[signal] ?? 0);
        this.notify();
        resolve(this.exitStatus);
      });
    });
  }

  notify() {
    for (const waiter of this.waiters) waiter();
  }

  /** Resolves once `predicate()` holds; rejects when the program ends first or (scaled) time runs out. */
  waitFor(predicate, what, quietTimeoutMs = 60_000) {
    const timeoutMs = scaled(quietTimeoutMs);
    return new Promise((resolve, reject) => {
      const check = () => {
        const value = predicate();
        if (value) {
          finish();
          resolve(value);
        } else if (this.exitStatus !== undefined) {
          finish();
          reject(new Error(`The program ended (status ${this.exitStatus}) before ${what}\n${this.tail()}`));
        }
      };
      const timer = setTimeout(() => {
        finish();
        reject(new Error(`No ${what} within ${timeoutMs} ms\n${this.tail()}`));
      }, timeoutMs);
      const finish = () => {
        clearTimeout(timer);
        this.waiters.delete(check);
      };
      this.waiters.add(check);
      check();
    });
  }

  /** The `count`-th interface the program announces (1: the first start, 2: after one restart). */
  waitForInterface(count = 1, timeoutMs = 60_000) {
    return this.waitFor(() => this.interfaces[count - 1], `interface line #${count}`, timeoutMs);
  }

  tail() {
    const last = (text) => text.split("\n").slice(-25).join("\n");
    return `--- stdout ---\n${last(this.output)}\n--- stderr ---\n${last(this.errors)}`;
  }

  /** SIGTERM, then SIGKILL after `timeoutMs` (scaled); keeps the program's output as an artifact. */
  async stop(timeoutMs = 20_000) {
    if (this.exitStatus === undefined) {
      this.child.kill("SIGTERM");
      const timer = setTimeout(() => this.child.kill("SIGKILL"), scaled(timeoutMs));
      await this.exited;
      clearTimeout(timer);
    }
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, `${this.name}.program.log`), `${this.output}\n--- stderr ---\n${this.errors}`);
    if (this.ownsRoot) rmSync(this.folders.root, { recursive: true, force: true });
    return this.exitStatus;
  }
}
