import { QueryClient } from "@tanstack/react-query";
import dayjs from "dayjs";
import { describe, expect, it } from "vitest";
import { translatorFor } from "../i18n";
import { calcBmi } from "./medical";
import { calcAge } from "./calcAge";
import { camelCase } from "./text";
import { getFileExt } from "./files";
import { chunk, getMatches } from "./lists";
import { invalidatePapers } from "./papers";
import {
  transalteBabyBirthMethod,
  transalteBabyFeedingMethod,
  transalteStatus,
  translateGender,
  translateMaritalStatus,
  translateYesNo,
} from "./enums";

const en = translatorFor("en");
const ar = translatorFor("ar");

describe("calcAge", () => {
  const now = dayjs("2024-06-15T12:00:00");
  it.each([
    ["child of 3 years and 10 days", "2021-06-05", "3 year 0 month"],
    ["40-year-old", "1984-01-01", "40 year"],
    ["whole-year age 14 keeps months", "2009-11-15", "14 year 7 month"],
    ["whole-year age 15 shows years only", "2009-06-15", "15 year"],
    ["baby of 2 months and 5 days", "2024-04-10", "2 month 5 day"],
    ["baby of 6 days", "2024-06-09", "6 day"],
    ["born today", "2024-06-15", "0 day"],
    ["date-time text from the back end", "2021-06-05T00:00:00+00:00", "3 year 0 month"],
  ])("%s", (_, birth, expected) => {
    expect(calcAge(en, birth, now)).toBe(expected);
  });

  it("gives the not-specified text without a birth date", () => {
    expect(calcAge(en, null, now)).toBe("Not specified");
    expect(calcAge(en, "", now)).toBe("Not specified");
    expect(calcAge(ar, undefined, now)).toBe("غير محدد");
  });

  it("uses the words of the translator it is given", () => {
    expect(calcAge(ar, "2024-04-10", now)).toBe("2 شهر 5 يوم");
  });
});

describe("getMatches", () => {
  const options = [
    { value: "1", label: "Paracetamol" },
    { value: "2", label: "Spar" },
    { value: "3", label: "Par" },
    { value: "4", label: "Amoxicillin", shortcut: "par" },
    { value: "5", label: "Ibuprofen" },
  ];

  it("ranks exact, prefix, shortcut, then substring and drops the rest", () => {
    expect(getMatches(options, "par", 10).map((o) => o.label)).toEqual(["Par", "Paracetamol", "Amoxicillin", "Spar"]);
  });

  it("trims and ignores case", () => {
    expect(getMatches(options, "  PAR ", 10).map((o) => o.label)).toEqual(["Par", "Paracetamol", "Amoxicillin", "Spar"]);
  });

  it("keeps the caller's order among equals and applies the limit", () => {
    expect(getMatches(options, "", 3).map((o) => o.value)).toEqual(["1", "2", "3"]);
    expect(getMatches(options, "par", 2).map((o) => o.label)).toEqual(["Par", "Paracetamol"]);
  });

  it("puts an empty label first for an empty query", () => {
    const withEmpty = [...options, { value: "6", label: "" }];
    expect(getMatches(withEmpty, "", 2).map((o) => o.value)).toEqual(["6", "1"]);
  });

  it("returns nothing when nothing matches", () => {
    expect(getMatches(options, "zzz", 10)).toEqual([]);
  });
});

describe("chunk", () => {
  it.each([
    [[1, 2, 3, 4, 5, 6, 7], 3, [[1, 2, 3], [4, 5, 6], [7]]],
    [[1, 2, 3, 4], 2, [[1, 2], [3, 4]]],
    [[1, 2], 5, [[1, 2]]],
    [[], 3, []],
  ])("cuts %j by %i", (items, size, expected) => {
    expect(chunk(items, size)).toEqual(expected);
  });

  it.each([0, -1])("refuses size %i", (size) => {
    expect(() => chunk([1], size)).toThrow("Size must be greater than 0");
  });
});

describe("calcBmi", () => {
  it.each([
    [70, 175, 22.857142857142858],
    [0, 0, 0],
    [Number.NaN, 170, 0],
    [80, 200, 20],
  ])("weight %d and height %d", (weight, height, expected) => {
    expect(calcBmi(weight, height)).toBeCloseTo(expected, 10);
  });

  it("shows one decimal on screen", () => {
    expect(calcBmi(70, 175).toFixed(1)).toBe("22.9");
  });
});

describe("getFileExt", () => {
  it.each([
    ["pdf", [0x25, 0x50, 0x44, 0x46, 0x2d, 0x31], "pdf"],
    ["png with anything after", [0x89, 0x50, 0x4e, 0x47, 0x00, 0xff], "png"],
    ["jfif jpeg", [0xff, 0xd8, 0xff, 0xe0, 0x00], "jpeg"],
    ["exif jpeg", [0xff, 0xd8, 0xff, 0xe1, 0x00], undefined],
    ["too short", [0x25, 0x50, 0x44], undefined],
    ["empty", [], undefined],
    ["text", [0x68, 0x65, 0x6c, 0x6c, 0x6f], undefined],
  ])("%s", (_, bytes, expected) => {
    expect(getFileExt(new Uint8Array(bytes))).toBe(expected);
    expect(getFileExt(new Uint8Array(bytes).buffer)).toBe(expected);
  });
});

describe("camelCase", () => {
  it.each([
    ["Medications", "medications"],
    ["Not Specified", "notSpecified"],
    ["blood_type", "bloodType"],
    ["Breast--feeding", "breastFeeding"],
    ["trailing_", "trailing_"],
  ])("%s -> %s", (value, key) => {
    expect(camelCase(value)).toBe(key);
  });
});

describe("stored choices in words", () => {
  it.each([
    ["gender", translateGender(en, "Female"), "Female"],
    ["marital status", translateMaritalStatus(en, "Widowed"), "Widowed"],
    ["yes", translateYesNo(en, "Yes"), "Yes"],
    ["feeding", transalteBabyFeedingMethod(en, "Bottle"), "Bottle feeding"],
    ["birth", transalteBabyBirthMethod(ar, "Surgery"), ar("surgery")],
    ["status", transalteStatus(en, "Canceled"), "Canceled"],
  ])("names a known %s", (_, shown, expected) => {
    expect(shown).toBe(expected);
  });

  it.each(["", "married", "constructor", "toString", "__proto__"])("gives each choice's own answer for the unknown value %j", (value) => {
    expect(translateGender(en, value)).toBe("");
    expect(translateMaritalStatus(en, value)).toBe("");
    expect(translateYesNo(en, value)).toBe("Not specified");
    expect(transalteBabyFeedingMethod(en, value)).toBeUndefined();
    expect(transalteBabyBirthMethod(en, value)).toBeUndefined();
    expect(transalteStatus(en, value)).toBeUndefined();
  });
});

describe("invalidatePapers", () => {
  it("marks stale the lists of papers and the visit cards that count them, and nothing else", async () => {
    const client = new QueryClient();
    const keys = [["papersList", "p1"], ["papersListAll"], ["visitsPatientVisits", "p1"], ["visitsActiveSession"], ["patientsRetrieve", "p1"]];
    for (const key of keys) client.setQueryData(key, []);
    await invalidatePapers(client);
    expect(keys.map((key) => client.getQueryState(key)?.isInvalidated)).toEqual([true, true, true, false, false]);
  });
});
