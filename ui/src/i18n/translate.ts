import { dictionary } from "./dictionary";

export type Locale = string;
export type TranslateFn = (key: string, ...args: (string | undefined)[]) => string;

const table: Record<string, Record<string, string> | undefined> = dictionary;

/** The text of `key` in `locale` with "_0", "_1", ... filled in; the key itself when there is no text. */
export function translate(locale: Locale, key: string, ...args: (string | undefined)[]): string {
  let text = Object.hasOwn(table, key) ? table[key]?.[locale] : undefined;
  if (!text) text = key;
  for (let i = 0; i < args.length; i++) {
    const placeholder = `_${i}`;
    const at = text.indexOf(placeholder);
    if (at < 0) continue;
    const arg = args[i];
    text = text.slice(0, at) + (arg ? arg : "{}") + text.slice(at + placeholder.length);
  }
  return text;
}

/** A translate function fixed to one locale (the printed pages ask for Arabic). */
export function translatorFor(locale: Locale): TranslateFn {
  return (key, ...args) => translate(locale, key, ...args);
}
