import type { Option } from "../utils/lists";

/** The create option is offered for a non-blank text that is not already an option's exact label. */
export function offersCreate(data: readonly Option[], search: string): boolean {
  return search.trim() !== "" && !data.some((option) => option.label === search);
}

/** Choosing an option removes a selected value or appends a new one at the end. */
export function toggleValue(selection: readonly string[], value: string): string[] {
  return selection.includes(value) ? selection.filter((v) => v !== value) : [...selection, value];
}

/** Backspace in an empty search field drops the last selected value. */
export function dropLast(selection: readonly string[]): string[] {
  return selection.slice(0, -1);
}
