/** Translation key from an enumerated value: "Medications" -> "medications", "not_specified" -> "notSpecified". */
export function camelCase(value: string): string {
  return value.toLowerCase().replace(/[^a-z0-9]+(.)/g, (_, next: string) => next.toUpperCase());
}
