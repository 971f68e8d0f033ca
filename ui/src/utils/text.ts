/** Translation key from an enumerated value: "Medications" -> "medications", "not_specified" -> "notSpecified". */
export function camelCase(value: string): string {
  return value.toLowerCase().replace(/[^a-z0-9]+(.)/g, (_, next: string) => next.toUpperCase());
}

/** What a title or a name must hold to be saved: something besides blanks. */
export function isBlank(text: string): boolean {
  return text.trim() === "";
}
