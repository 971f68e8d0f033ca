import type { Option } from "../utils/lists";
import { CREATE_OPTION } from "./CreatableOptions";
import type { CreateFn } from "./SelectCreatable";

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

/** The selection once an option is submitted: the create option appends what `onCreate` makes of the search text. */
export async function submitChoice(
  selection: readonly string[],
  chosen: string,
  search: string,
  onCreate: CreateFn,
): Promise<string[]> {
  if (chosen !== CREATE_OPTION) return toggleValue(selection, chosen);
  const option = await onCreate(search);
  return [...selection, option.value];
}
