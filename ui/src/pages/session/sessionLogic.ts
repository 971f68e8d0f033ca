import dayjs, { type Dayjs } from "dayjs";
import type { FinanceQuery, VisitComplaint, VisitCreateOrUpdate } from "../../bindings";
import { chunk } from "../../utils/lists";
import { toRfc3339Format } from "../../utils/dates";

/** A visit opened for a patient at the clinic's visit price, with no value measured yet. */
export function newVisit(patientId: string, price: number): VisitCreateOrUpdate {
  return {
    id: crypto.randomUUID(),
    patientId,
    price,
    weight: 0,
    height: 0,
    spo2: 0,
    heartRate: 0,
    temperature: 0,
    bloodSugar: 0,
    bloodPressureSystolic: 0,
    bloodPressureDiastolic: 0,
  };
}

/** What a numeric button shows once its editor closes: the edited value, a cleared box counting as 0. */
export function shownNumber(edited: number | string): number {
  if (typeof edited === "number") return Number.isFinite(edited) ? edited : 0;
  const parsed = Number.parseFloat(edited);
  return Number.isFinite(parsed) ? parsed : 0;
}

/** A vital sign as the back end takes it: the number as text, a cleared box as the empty text. */
export function vitalText(edited: number | string): string {
  return edited === "" ? "" : String(edited);
}

/** A body measurement as the back end takes it: a number, 0 when the box is empty or not a number. */
export function measurementNumber(edited: number | string): number {
  return shownNumber(edited);
}

/** The complaints of a visit from the chosen names: every one with the duration 0 days. */
export function complaintsFromNames(names: readonly string[]): VisitComplaint[] {
  return names.map((name) => ({ name, durationValue: 0, durationType: "Days" }));
}

/** The field's text while dictating: what it held before, one blank, and the recognised text. */
export function dictatedText(remembered: string, transcript: string): string {
  return `${remembered} ${transcript}`;
}

/** The secretary station counts as linked in these two states only. */
export function isSecretaryConnected(status: string): boolean {
  return status === "Connected" || status === "Incompatible";
}

export const MAX_INLINE_PREVIOUS_VISITS = 7;

/** Width of one joined visit button and of the menu button with its gap, in pixels. */
const VISIT_BUTTON_WIDTH = 34;
const MENU_WIDTH = VISIT_BUTTON_WIDTH + 10;

/**
 * How many numbered buttons of `total` earlier visits show beside the current-visit button in
 * `width` pixels; the others are reached through the menu. Before the width is measured (0) only
 * the menu shows: buttons drawn for a width not known could lie over the session's controls.
 */
export function inlinePreviousVisits(total: number, width: number): { inline: number; menu: boolean; current: boolean } {
  if (width <= 0) return { inline: 0, menu: total > 0, current: false };
  const cap = (room: number) => Math.max(0, Math.min(MAX_INLINE_PREVIOUS_VISITS, Math.floor(room / VISIT_BUTTON_WIDTH)));
  const withoutMenu = cap(width - VISIT_BUTTON_WIDTH);
  if (total <= withoutMenu) return { inline: total, menu: false, current: true };
  return { inline: Math.min(total, cap(width - VISIT_BUTTON_WIDTH - MENU_WIDTH)), menu: true, current: true };
}

export type NumberedVisit<T> = { visit: T; number: number };

/** The patient's earlier visits (newest first) numbered from the oldest, which is 1, oldest first. */
export function numberVisits<T>(visits: readonly T[]): NumberedVisit<T>[] {
  return [...visits].reverse().map((visit, index) => ({ visit, number: index + 1 }));
}

/** Today's range: the local start of today to the local start of tomorrow. */
export function todayRange(now: Dayjs = dayjs()): { from: string; to: string } {
  const start = now.startOf("day");
  return { from: toRfc3339Format(start), to: toRfc3339Format(start.add(1, "day")) };
}

/**
 * The bounds the visits page sends for a range of days [first, last]: the list runs to the start of
 * the day after the last, the totals and the tests to one second before it.
 */
export function visitsPageBounds(first: Date | string, last: Date | string) {
  const from = dayjs(first).startOf("day");
  const end = dayjs(last).startOf("day").add(1, "day");
  return {
    list: { from: toRfc3339Format(from), to: toRfc3339Format(end) },
    totals: { from: toRfc3339Format(from), to: toRfc3339Format(end.subtract(1, "second")) },
  };
}

export type FinanceUnit = "years" | "months" | "weeks";
export const FINANCE_UNITS: FinanceUnit[] = ["years", "months", "weeks"];
const DAYJS_UNIT = { years: "year", months: "month", weeks: "week" } as const;
const PERIOD_FORMAT = { years: "YYYY", months: "YYYY MMM", weeks: "YYYY MMM DD" } as const;
export const PERIODS_PER_PAGE = 10;

/** The three cards: rolling windows ending now, each against the window before it. */
export function cardQueries(now: Dayjs = dayjs()): FinanceQuery[] {
  const end = now.millisecond(0);
  return FINANCE_UNITS.map((unit) => {
    const step = DAYJS_UNIT[unit];
    return {
      key: unit,
      duration: { from: toRfc3339Format(end.subtract(1, step)), to: toRfc3339Format(end) },
      comparedTo: { from: toRfc3339Format(end.subtract(2, step)), to: toRfc3339Format(end.subtract(1, step)) },
    };
  });
}

/**
 * The ended periods of a unit since the one holding the oldest visit, newest first, in pages of
 * ten. A week starts on Sunday. No oldest visit, or one that is not a date: no period.
 */
export function periodPages(oldest: string, unit: FinanceUnit, now: Dayjs = dayjs()): FinanceQuery[][] {
  if (!oldest) return [];
  const first = dayjs(oldest);
  if (!first.isValid()) return [];
  const step = DAYJS_UNIT[unit];
  const limit = now.subtract(1, step);
  const periods: FinanceQuery[] = [];
  // Weeks begin on Sunday whatever the date library's locale says.
  let start = unit === "weeks" ? first.startOf("day").subtract(first.day(), "day") : first.startOf(step);
  while (start.isBefore(limit)) {
    periods.push({
      key: start.locale("en").format(PERIOD_FORMAT[unit]),
      duration: { from: toRfc3339Format(start), to: toRfc3339Format(start.add(1, step)) },
      comparedTo: { from: toRfc3339Format(start.subtract(1, step)), to: toRfc3339Format(start) },
    });
    start = start.add(1, step);
  }
  return chunk(periods.reverse(), PERIODS_PER_PAGE);
}

export type Change = { text: string; color: string; direction: "up" | "down" | "flat" };

/** How a change in percent is shown: its absolute value with one fraction digit at most; none for null. */
export function changeDisplay(increase: number | null | undefined): Change | null {
  if (typeof increase !== "number" || !Number.isFinite(increase)) return null;
  const text = `${Math.round(Math.abs(increase) * 10) / 10}%`;
  if (increase > 0) return { text, color: "green.6", direction: "up" };
  if (increase < 0) return { text, color: "red.6", direction: "down" };
  return { text, color: "gray.6", direction: "flat" };
}

/** The unit's name for "compared to last _0": the key in lower case without its last letter. */
export function comparedUnitKey(key: string): string {
  return key.toLowerCase().slice(0, -1);
}

// "Servant of": a given name that begins with it is only whole with the word it joins ("عبد الرحمن",
// "Abd al-Rahman", "Abdul Karim"), and the article may stand as a word of its own ("Abd al Rahman").
const SERVANT_OF = /^(عبد|abd|abdul|abdel|abdal)$/i;
const ARTICLE = /^(ال|al|el)-?$/i;

/**
 * Splits a full name into the given name and the rest: the given name is the first word, with the
 * word it joins when it is a compound that begins with "عبد"/"Abd"/"Abdul".
 */
export function givenName(fullName: string): { given: string; rest: string } {
  const words = fullName.trim().split(/\s+/).filter(Boolean);
  let count = Math.min(1, words.length);
  if (words.length > 1 && SERVANT_OF.test(words[0])) count = ARTICLE.test(words[1]) && words.length > 2 ? 3 : 2;
  return { given: words.slice(0, count).join(" "), rest: words.slice(count).join(" ") };
}
