// How long the tests wait. A wait ends as soon as its condition holds, so its time-out only bounds
// a hang; on a loaded machine (or two test commands side by side) the same work takes longer, and
// the time-outs stretch with the load as it is when each wait begins. The interface's unit tests
// (src/test/setup.ts, vitest.config.ts) use the same figures.
import { readFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";

const fromEnvironment = (name) => Math.max(1, Number(process.env[name]) || 1);
/** The build's own slowness: QUILLON_TEST_BUILD_SCALE, which scripts/test.sh sets to 2 for the sanitizers. */
const buildScale = fromEnvironment("QUILLON_TEST_BUILD_SCALE");
/** QUILLON_TEST_TIME_SCALE, given by hand: the least scale used. */
const givenScale = fromEnvironment("QUILLON_TEST_TIME_SCALE");
/** A hang still ends: past this, a busier machine stretches the waits no further. */
const MOST_LOAD = 8;
/** The busiest the machine is expected to be, for bounds that are set once, when a file is read. */
const BUSIEST_EXPECTED = 4;

/**
 * How far the machine is busy beyond its cores now (1 when it is not): the larger of the last
 * minute's load and the threads runnable at this moment, over the cores online.
 */
export function machineLoad() {
  let [lastMinute] = loadavg();
  let runnable = 0;
  try {
    // "0.52 0.58 0.59 3/467 12345": the averages, then the threads runnable now (this one too).
    const fields = readFileSync("/proc/loadavg", "utf8").split(" ");
    lastMinute = Number(fields[0]);
    runnable = Number(fields[3].split("/")[0]) - 1;
  } catch {
    // os.loadavg() alone, where /proc is not mounted.
  }
  const busy = Math.max(lastMinute, runnable) / Math.max(1, cpus().length);
  return Math.min(Math.max(busy, 1), MOST_LOAD);
}

/** How much longer than on a quiet machine a wait that begins now may take. */
export function timeScale() {
  return Math.max(givenScale, buildScale * machineLoad());
}

/** `ms` stretched by the time scale now: the time-out of a wait that begins now. */
export function scaled(ms) {
  return Math.round(ms * timeScale());
}

/**
 * The bound on a whole file, suite or test, set once when it is declared, before the load it will
 * meet is known: `ms` on a quiet machine, stretched for the busiest machine expected. Only a hang
 * reaches it; the waits inside follow the load and end first.
 */
export function hangBound(ms) {
  return Math.round(ms * Math.max(givenScale, buildScale * BUSIEST_EXPECTED, timeScale()));
}

/**
 * A quiet machine's time-out of `ms`, spent more slowly while the machine is busier: each stretch
 * of the wait counts for its length over the time scale read at most a tenth of a second before
 * it. Returns whether it is spent by now.
 */
export function patience(ms) {
  let left = ms;
  let last = performance.now();
  let scaleReadAt = last;
  let scale = timeScale();
  return function spent() {
    const now = performance.now();
    left -= (now - last) / scale;
    last = now;
    if (now - scaleReadAt >= 100) {
      scale = timeScale();
      scaleReadAt = now;
    }
    return left <= 0;
  };
}

/**
 * Playwright's own waits (30 s on a quiet machine) in `context` follow the time scale: set now, and
 * again every second while the context is open, so that a wait takes the scale of its start.
 */
export function followTimeScale(context, quietTimeoutMs = 30_000) {
  const set = () => context.setDefaultTimeout(scaled(quietTimeoutMs));
  set();
  const timer = setInterval(set, 1_000);
  timer.unref();
  context.on("close", () => clearInterval(timer));
}

/**
 * The latest that something may happen when the program (or the page) itself waits `timeoutMs`
 * for it: that time-out and a margin in proportion to it, `margin` times it on a quiet machine,
 * stretched by the time scale when it is asked for.
 */
export function pastTimeOut(timeoutMs, margin) {
  return Math.round(timeoutMs * (1 + margin * timeScale()));
}

/**
 * The most that some work may take when a control of the same work without the part under test,
 * measured in the same run, took `controlMs`: `factor` times it, and never under `floorMs` stretched
 * by the time scale when it is judged (the build's slowness times the load; a loaded machine's pauses
 * fall on one side or the other).
 */
export function boundByControl(controlMs, factor = 4, floorMs = 2_000) {
  return Math.max(controlMs * factor, floorMs * timeScale());
}
