#!/usr/bin/env node
// Fails when the modules under a folder (default: src) import each other in a cycle. Type-only and
// dynamic imports count: either one ties the two layers together as much as a plain import does.
import { parseCircular, parseDependencyTree, prettyCircular } from "dpdm";
import path from "node:path";

const root = path.resolve(process.argv[2] ?? "src");
const tree = await parseDependencyTree("**/*.{ts,tsx}", { cwd: root, context: root, transform: false, skipDynamicImports: false });
// Each cycle starts at its first module by name and the cycles are sorted, so that the report
// does not depend on the order in which the files were parsed.
const cycles = parseCircular(tree)
  .map((cycle) => {
    const first = cycle.indexOf([...cycle].sort()[0]);
    return [...cycle.slice(first), ...cycle.slice(0, first)];
  })
  .sort((a, b) => a.join("\n").localeCompare(b.join("\n")));
if (cycles.length > 0) {
  console.error(`Import cycles under ${path.relative(process.cwd(), root) || "."}:`);
  console.error(prettyCircular(cycles, "  "));
  process.exit(1);
}
console.log(`No import cycle among ${Object.keys(tree).filter((id) => !id.includes("node_modules")).length} modules`);
