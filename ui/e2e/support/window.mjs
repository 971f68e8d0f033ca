// Times the start of a real window on a virtual display: the program's own window beside a bare
// WebKitGTK window (bench/bare_window) whose page sends one command as its first act, each from
// the start of its process to its first answered command, and the memory of each window's process
// tree once it has settled.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { programPath } from "./paths.mjs";
import { Program, programFolders } from "./program.mjs";
import { patience, scaled } from "./timing.mjs";

const XVFB = "/usr/bin/Xvfb";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const bareWindowPath = process.env.QUILLON_BARE_WINDOW_PATH ?? join(dirname(programPath), "bench", "bare_window");

/** Why windows cannot be timed here, or nothing when they can. */
export function windowsUnavailable() {
  if (!existsSync(XVFB)) return `no ${XVFB}`;
  if (!existsSync(bareWindowPath)) return `no bare window at ${bareWindowPath} (cmake --build <dir> --target bare_window)`;
  return undefined;
}

/**
 * A virtual display of its own. The number is drawn from a range that xvfb-run (99 and down) and a
 * first display (0) leave alone, and the X server's lock file tells whether it is free. The server
 * must not reset when one window's last client leaves: the next window would find no display.
 */
export async function startDisplay() {
  for (let attempt = 0; attempt < 20; ++attempt) {
    const number = 200 + Math.floor(Math.random() * 700);
    if (existsSync(`/tmp/.X${number}-lock`)) continue;
    const child = spawn(XVFB, [`:${number}`, "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x800x24"], { stdio: ["ignore", "ignore", "pipe"] });
    let errors = "";
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk) => (errors += chunk));
    let exited = false;
    const ended = new Promise((resolve) => child.on("exit", () => resolve((exited = true))));
    const spent = patience(10_000);
    while (!exited && !existsSync(`/tmp/.X11-unix/X${number}`) && !spent()) await sleep(20);
    if (exited || !existsSync(`/tmp/.X11-unix/X${number}`)) {
      child.kill("SIGKILL");
      continue;
    }
    return {
      display: `:${number}`,
      /** What the X server wrote, for a failure's message. */
      errors: () => errors,
      async close() {
        child.kill("SIGTERM");
        await ended;
      },
    };
  }
  throw new Error("No virtual display could be started");
}

/** The process `root` and all its descendants (the web view's processes among them). */
function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // The process ended meanwhile.
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; ++i) tree.push(...(children.get(tree[i]) ?? []));
  return tree;
}

/** Proportional and resident memory of a process tree, in KiB. */
export function treeMemory(root) {
  const memory = { pssKb: 0, rssKb: 0, processes: 0, pssKbByProcess: {} };
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const pss = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      const name = pid === root ? "window" : readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      memory.pssKb += pss;
      memory.rssKb += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      memory.processes += 1;
      memory.pssKbByProcess[name] = (memory.pssKbByProcess[name] ?? 0) + pss;
    } catch {
      // The process ended meanwhile.
    }
  }
  return memory;
}

/** Waits for `promise` at most `ms`, failing with `what` after that. */
async function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`No ${what} within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// The bare page: one command sent as the page's first act, as the interface's start-up sends its own.
const BARE_PAGE = `<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>bare</title></head><body><script>
fetch("/ipc/get_settings", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
</script></body></html>`;

/** The bare window's side: a loopback server of the bare page, and its data folders. */
export class BareWindow {
  static async start() {
    const bare = new BareWindow();
    await new Promise((resolve) => bare.server.listen(0, "127.0.0.1", resolve));
    return bare;
  }

  constructor() {
    this.root = mkdtempSync(join(tmpdir(), "quillon-bare-window-"));
    this.answered = undefined;
    // When the current run's first request and first command arrived.
    this.firstRequestAt = undefined;
    this.firstCommandAt = undefined;
    this.server = createServer((request, response) => {
      this.firstRequestAt ??= performance.now();
      if (request.method === "POST" && request.url.startsWith("/ipc/")) {
        this.firstCommandAt ??= performance.now();
        request.resume();
        request.on("end", () => {
          response.writeHead(200, { "Content-Type": "application/json" }).end("{}");
          this.answered?.(performance.now());
          this.answered = undefined;
        });
        return;
      }
      response.writeHead(200, { "Content-Type": "text/html" }).end(BARE_PAGE);
    });
  }

  /** One start of the bare window: milliseconds to the answered command, and the settled memory. */
  async run(display, settleMs) {
    const folders = programFolders(this.root);
    for (const folder of [folders.home, folders.dataHome, folders.runtimeDir]) mkdirSync(folder, { recursive: true, mode: 0o700 });
    const answered = new Promise((resolve) => (this.answered = resolve));
    this.firstRequestAt = this.firstCommandAt = undefined;
    const url = `http://127.0.0.1:${this.server.address().port}/`;
    const startedAt = performance.now();
    const child = spawn(bareWindowPath, [url], {
      env: {
        PATH: process.env.PATH,
        DISPLAY: display,
        HOME: folders.home,
        XDG_DATA_HOME: folders.dataHome,
        XDG_RUNTIME_DIR: folders.runtimeDir,
        XDG_CONFIG_HOME: join(this.root, "config"),
        XDG_CACHE_HOME: join(this.root, "cache"),
      },
      stdio: ["ignore", "pipe", "ignore"],
    });
    let openedAt;
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      if (openedAt === undefined && chunk.includes("window opened")) openedAt = performance.now();
    });
    const ended = new Promise((resolve) => child.on("exit", resolve));
    try {
      const at = await within(answered, scaled(60_000), "command from the bare window");
      await sleep(settleMs);
      return {
        toFirstCommandMs: at - startedAt,
        toWindowOpenedMs: openedAt - startedAt,
        toFirstRequestMs: this.firstRequestAt - startedAt,
        toFirstCommandSentMs: this.firstCommandAt - startedAt,
        ...treeMemory(child.pid),
      };
    } finally {
      child.kill("SIGTERM");
      await ended;
    }
  }

  async close() {
    await new Promise((resolve) => this.server.close(resolve));
    rmSync(this.root, { recursive: true, force: true });
  }
}

/** One start of the program's window in `root`: milliseconds to its first answered command, and the settled memory. */
export async function programWindowRun({ display, root, path, settleMs, name }) {
  const program = new Program({ name, root, path, env: { QUILLON_HEADLESS: "0", DISPLAY: display } });
  try {
    const { at } = await program.waitFor(() => program.firstAnswer, "the first answered command");
    await sleep(settleMs);
    const opened = program.mainWindowAt;
    return {
      toFirstCommandMs: at - program.startedAt,
      toWindowOpenedMs: opened === undefined ? undefined : opened - program.startedAt,
      toFirstRequestMs: program.firstRequest.at - program.startedAt,
      toFirstCommandSentMs: program.firstCommand.at - program.startedAt,
      command: program.firstAnswer.command,
      ...treeMemory(program.child.pid),
    };
  } finally {
    await program.stop();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

/**
 * Window start of each program in `programs` ({ label: path }) beside the bare window, in turns, on
 * one display: after one unmeasured start of each (which also makes each data folder), `runs`
 * measured starts each. Medians, and each program's ratios to the bare window.
 */
export async function measureWindowStart({ programs = { program: programPath }, runs = 3, settleMs = 3000 } = {}) {
  const display = await startDisplay();
  const bare = await BareWindow.start();
  const roots = Object.fromEntries(Object.keys(programs).map((label) => [label, mkdtempSync(join(tmpdir(), "quillon-window-"))]));
  const samples = { bare: [], ...Object.fromEntries(Object.keys(programs).map((label) => [label, []])) };
  try {
    for (let round = 0; round <= runs; ++round) {
      const bareRun = await bare.run(display.display, settleMs);
      if (round > 0) samples.bare.push(bareRun);
      for (const [label, path] of Object.entries(programs)) {
        const run = await programWindowRun({ display: display.display, root: roots[label], path, settleMs, name: `window-start-${label}` });
        if (round > 0) samples[label].push(run);
      }
    }
  } finally {
    await bare.close();
    await display.close();
    for (const root of Object.values(roots)) rmSync(root, { recursive: true, force: true });
  }
  const summary = (list) => ({
    toFirstCommandMs: Math.round(median(list.map((run) => run.toFirstCommandMs))),
    pssKb: median(list.map((run) => run.pssKb)),
    rssKb: median(list.map((run) => run.rssKb)),
    processes: median(list.map((run) => run.processes)),
    pssKbByProcess: Object.fromEntries(
      Object.keys(list[0].pssKbByProcess).map((name) => [name, median(list.map((run) => run.pssKbByProcess[name] ?? 0))]),
    ),
    runsToFirstCommandMs: list.map((run) => Math.round(run.toFirstCommandMs)),
    // Where the time goes: the web view's first request, and the page's first command reaching the server.
    toFirstRequestMs: Math.round(median(list.map((run) => run.toFirstRequestMs))),
    toFirstCommandSentMs: Math.round(median(list.map((run) => run.toFirstCommandSentMs))),
    ...(list.every((run) => run.toWindowOpenedMs !== undefined) && {
      toWindowOpenedMs: Math.round(median(list.map((run) => run.toWindowOpenedMs))),
      // The page's share: from the window's opening to the first answered command.
      windowOpenedToFirstCommandMs: Math.round(median(list.map((run) => run.toFirstCommandMs - run.toWindowOpenedMs))),
    }),
  });
  const bareSummary = summary(samples.bare);
  const figures = { runs, settleMs, bareWindow: bareSummary };
  for (const label of Object.keys(programs)) {
    const own = summary(samples[label]);
    figures[label] = {
      ...own,
      firstCommand: samples[label][0]?.command,
      toFirstCommandRatio: Number((own.toFirstCommandMs / bareSummary.toFirstCommandMs).toFixed(2)),
      ...(own.windowOpenedToFirstCommandMs !== undefined && {
        windowOpenedToFirstCommandRatio: Number((own.windowOpenedToFirstCommandMs / bareSummary.windowOpenedToFirstCommandMs).toFixed(2)),
      }),
      pssRatio: Number((own.pssKb / bareSummary.pssKb).toFixed(2)),
      rssRatio: Number((own.rssKb / bareSummary.rssKb).toFixed(2)),
    };
  }
  return figures;
}
