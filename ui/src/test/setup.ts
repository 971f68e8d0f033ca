import { configure } from "@testing-library/react";
import { beforeEach, vi } from "vitest";
import { scaled } from "../../e2e/support/timing.mjs";

// On a loaded two-core machine jsdom can take seconds to re-render a page;
// the default one-second wait for an element then fails tests that are right. The time-out
// follows the machine's load as it is when each test begins.
const waitTimeout = () => scaled(10_000);
beforeEach(() => configure({ asyncUtilTimeout: waitTimeout() }));
// The same for vi.waitFor, which works under fake timers too, as each wait begins.
const waitFor = vi.waitFor;
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === "number" ? { timeout: options } : { timeout: waitTimeout(), ...options })) as typeof vi.waitFor;

// Browser features the kit reads that jsdom lacks.
if (typeof window !== "undefined") {
  window.matchMedia ??= ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addListener: () => undefined,
    removeListener: () => undefined,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    dispatchEvent: () => false,
  })) as typeof window.matchMedia;
  window.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  Element.prototype.scrollIntoView ??= () => undefined;
  Element.prototype.scrollTo ??= () => undefined;
}
