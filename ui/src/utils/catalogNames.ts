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

/** A name typed into a catalog field, as it is created: every comma removed, nothing trimmed. */
export function catalogName(typed: string): string {
  return typed.replaceAll(",", "");
}
