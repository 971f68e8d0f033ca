// The interface's own texts, read from its dictionary, so that tests find what the screen shows.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { repoRoot } from "./paths.mjs";

/** The translator of one language: a key to its text, `_0`… filled with the arguments. */
export function textsIn(locale) {
  const source = readFileSync(join(repoRoot, "ui/src/i18n/dictionary.ts"), "utf8");
  const texts = new Map();
  for (const match of source.matchAll(/^ {2}(\w+): \{ en: "((?:[^"\\]|\\.)*)", ar: "((?:[^"\\]|\\.)*)" \},$/gm)) {
    texts.set(match[1], locale === "en" ? match[2] : match[3]);
  }
  return (key, ...args) => {
    if (!texts.has(key)) throw new Error(`no text ${key}`);
    return args.reduce((text, arg, index) => text.replace(`_${index}`, arg), texts.get(key));
  };
}
