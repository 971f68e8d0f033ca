import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// How much longer than on a quiet machine a wait may take in this run: QUILLON_TEST_TIME_SCALE,
// which scripts/test.sh sets once from the build and the machine's load.
const timeScale = Math.max(1, Number(process.env.QUILLON_TEST_TIME_SCALE) || 1);

declare module "vitest" {
  export interface ProvidedContext {
    timeScale: number;
  }
}

export default defineConfig({
  plugins: [react()],
  test: {
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.ts"],
    setupFiles: ["src/test/setup.ts"],
    css: false,
    // jsdom renders slowly on a loaded two-core machine; a time-out here means a hang, not slowness.
    testTimeout: 30_000 * timeScale,
    provide: { timeScale },
  },
});
