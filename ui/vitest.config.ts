import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.ts"],
    setupFiles: ["src/test/setup.ts"],
    css: false,
    // jsdom renders slowly on a loaded two-core machine; a time-out here means a hang, not slowness.
    testTimeout: 30_000,
  },
});
