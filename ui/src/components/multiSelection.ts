import { useState, type KeyboardEvent } from "react";
import { getMatches, type Option } from "../utils/lists";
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

type CreatableSelection = {
  data: Option[];
  value: string[];
  onChange: (value: string[]) => void;
  onCreate: CreateFn;
  /** How many ranked matches the list shows at the most. */
  limit: number;
};

/**
 * The typed search of a creatable multi-selection, its ranked matches, and what submitting an
 * option or pressing Backspace in the empty field does to the selection.
 */
export function useCreatableSelection({ data, value, onChange, onCreate, limit }: CreatableSelection) {
  const [search, setSearch] = useState("");
  const submit = async (chosen: string) => {
    onChange(await submitChoice(value, chosen, search, onCreate));
    setSearch("");
  };
  const dropLastOnBackspace = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Backspace" && search.length === 0 && value.length > 0) {
      event.preventDefault();
      onChange(dropLast(value));
    }
  };
  const remove = (item: string) => onChange(value.filter((v) => v !== item));
  return {
    search,
    setSearch,
    submit,
    remove,
    dropLastOnBackspace,
    /** What the option list shows. */
    options: { matches: getMatches(data, search, limit), chosen: value, search, withCreate: offersCreate(data, search) },
  };
}
