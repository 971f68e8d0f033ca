import { describe, expect, it } from "vitest";
import { dictionary } from "./dictionary";
import { translate } from "./translate";

describe("translation lookup", () => {
  it.each([
    ["en", "updateTo", ["3.4.0"], "Update to version 3.4.0"],
    ["ar", "updateTo", ["3.4.0"], "تحديث إلى النسخة 3.4.0"],
    ["en", "updateTo", [""], "Update to version {}"],
    ["en", "updateTo", [undefined], "Update to version {}"],
    ["en", "updateTo", [], "Update to version _0"],
    ["en", "testPaperCount", ["0"], "0 Test"],
    ["en", "updateAvailableDesc", ["3.3.18", "3.4.0"], "Update available, your current version is 3.3.18, the latest version is 3.4.0, do you want to update now?"],
    ["en", "updateAvailableDesc", ["3.3.18"], "Update available, your current version is 3.3.18, the latest version is _1, do you want to update now?"],
    ["en", "statWillAppearWhenYouHaveData", ["surgeries"], "Statistics will appear once you have data about it"],
    ["en", "save", ["extra", "more"], "Save"],
    ["ar", "day5", [], "الجمعة"],
    ["en", "day7", [], "day7"],
    ["en", "noSuchKey", ["x"], "noSuchKey"],
    ["kr", "save", [], "save"],
    ["", "save", [], "save"],
    ["en", "toString", [], "toString"],
  ])("%s %s %j", (locale, key, args, expected) => {
    expect(translate(locale, key, ...(args as string[]))).toBe(expected);
  });

  it("replaces only the first occurrence of each placeholder, on the text as it stands", () => {
    const table = dictionary as Record<string, { en: string; ar: string }>;
    table.__twice = { en: "_0 and _0, then _1", ar: "x" };
    try {
      expect(translate("en", "__twice", "a", "b")).toBe("a and _0, then b");
      // An argument that itself looks like a later placeholder is filled in turn.
      expect(translate("en", "__twice", "_1", "b")).toBe("b and _0, then _1");
    } finally {
      delete table.__twice;
    }
  });
});

describe("dictionary", () => {
  const entries = Object.entries(dictionary) as [string, { en: string; ar: string }][];

  it("holds 704 entries with lower camel case keys", () => {
    expect(entries).toHaveLength(704);
    for (const [key] of entries) expect(key).toMatch(/^[a-z][A-Za-z0-9]*$/);
  });

  it("has a non-empty English and Arabic text for every key", () => {
    const missing = entries.filter(([, e]) => !e.en || !e.ar).map(([k]) => k);
    expect(missing).toEqual([]);
  });

  it("keeps the same placeholders in both languages", () => {
    const placeholders = (s: string) => (s.match(/_\d/g) ?? []).sort().join();
    const differing = entries.filter(([, e]) => placeholders(e.en) !== placeholders(e.ar)).map(([k]) => k);
    expect(differing).toEqual([]);
  });

  it("writes the Arabic column in Arabic script, not transliterated", () => {
    const arabic = /[\u0600-\u06FF]/;
    // Language names stand in their own script in both columns.
    const exempt = new Set(["english"]);
    const latinOnly = entries.filter(([k, e]) => !exempt.has(k) && !arabic.test(e.ar)).map(([k]) => k);
    expect(latinOnly).toEqual([]);
  });
});
