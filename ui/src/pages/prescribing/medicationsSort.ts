/** The four orders the medications lists take; the back end refuses any other text. */
export const MEDICATIONS_SORTS = ["name ASC", "name DESC", "mentions ASC", "mentions DESC"] as const;
export type MedicationsSort = (typeof MEDICATIONS_SORTS)[number];

/** The local-storage key of the chosen order; the start-up loader orders the picker's names by it. */
export const MEDICATIONS_SORT_KEY = "medicationsSortBy";

export function isMedicationsSort(text: string): text is MedicationsSort {
  return (MEDICATIONS_SORTS as readonly string[]).includes(text);
}
