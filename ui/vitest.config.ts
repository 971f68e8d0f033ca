import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { hangBound } from "./e2e/support/timing.mjs";

export default defineConfig({
  plugins: [react()],
  test: {
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.ts"],
    setupFiles: ["src/test/setup.ts"],
    css: false,
    // jsdom renders slowly on a loaded two-core machine; a time-out here means a hang, not slowness.
    // It is set once, as the run starts: the waits inside a test follow the load as it comes.
    testTimeout: hangBound(30_000),
  },
});
