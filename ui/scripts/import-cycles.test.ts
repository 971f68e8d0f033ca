import { spawnSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const here = path.dirname(fileURLToPath(import.meta.url));

function checkFolder(folder: string) {
  const run = spawnSync(process.execPath, [path.join(here, "import-cycles.mjs"), folder], { encoding: "utf8" });
  return { status: run.status, output: run.stdout + run.stderr };
}

describe("the import cycle check", () => {
  it.each([
    { fixture: "plain", status: 1, shows: "components/Strip.ts -> pages/Visit.ts -> components/index.ts" },
    { fixture: "type-only", status: 1, shows: "components/paper.ts -> pages/print.ts" },
    { fixture: "downward", status: 0, shows: "No import cycle among 3 modules" },
  ])("$fixture: exits $status", ({ fixture, status, shows }) => {
    const result = checkFolder(path.join(here, "import-cycles-fixtures", fixture));
    expect(result.output).toContain(shows);
    expect(result.status).toBe(status);
  });
});
