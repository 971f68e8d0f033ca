import { PAGE_SIZE } from "../../utils/constants";

/**
 * The name as it is stored: without white space at its ends, then without any ",". Lists of
 * names travel joined with ",", so a comma inside a name would split it in two.
 */
export function cleanName(typed: string): string {
  return typed.trim().replaceAll(",", "");
}

/** Whether the dialog may save what was typed: a name that is empty, or blank once cleaned, is never saved. */
export function canSave(typed: string): boolean {
  return cleanName(typed).trim() !== "";
}

/** The last page of a list of `totalItems` rows, counted with the constant page size; at least 1. */
export function lastPage(totalItems: number): number {
  return Math.max(1, Math.ceil(totalItems / PAGE_SIZE));
}

/**
 * The page to show once a reply has come: a page past the end of the list (after a delete
 * emptied the last page) gives way to the list's last page; any other page stays.
 */
export function pageThatExists(page: number, reply: { data: unknown[]; totalItems: number } | undefined): number {
  if (!reply || reply.data.length > 0 || page <= 1) return page;
  return Math.min(page, lastPage(reply.totalItems));
}
