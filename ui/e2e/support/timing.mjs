// How long the end-to-end tests wait. A wait ends as soon as its condition holds, so its time-out
// only bounds a hang; on a loaded machine (or two test commands side by side) the same work takes
// longer, and the time-outs stretch with it.

/** QUILLON_TEST_TIME_SCALE, which scripts/test.sh sets once from the build and the machine's load; 1 when unset. */
export const timeScale = Math.max(1, Number(process.env.QUILLON_TEST_TIME_SCALE) || 1);

/** `ms` stretched by the run's time scale. */
export function scaled(ms) {
  return Math.round(ms * timeScale);
}

/**
 * The latest that something may happen when the program (or the page) itself waits `timeoutMs`
 * for it: that time-out and a margin in proportion to it, `margin` times it on a quiet machine.
 */
export function pastTimeOut(timeoutMs, margin) {
  return Math.round(timeoutMs * (1 + margin * timeScale));
}

/**
 * The most that some work may take when a control of the same work without the part under test,
 * measured in the same run, took `controlMs`: `factor` times it, and never under `floorMs`.
 */
export function boundByControl(controlMs, factor = 4, floorMs = 2_000) {
  return Math.max(controlMs * factor, floorMs);
}
