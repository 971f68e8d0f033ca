// Where the end-to-end tests find the program and keep what they leave behind.
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

// The program binary under test; scripts/test.sh passes the one it just built.
export const programPath = process.env.QUILLON_PROGRAM_PATH ?? resolve(repoRoot, "build/test/tellaro-quillon");

// Screenshots, program logs and timings, kept as test artifacts.
export const artifactsDir = process.env.QUILLON_E2E_ARTIFACTS ?? resolve(repoRoot, "build/test/artifacts/e2e");

export const chromiumPath = process.env.QUILLON_CHROMIUM_PATH ?? "/usr/bin/chromium";
