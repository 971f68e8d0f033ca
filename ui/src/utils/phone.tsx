import { parsePhoneNumberFromString } from "libphonenumber-js";
import type { ReactElement } from "react";

// Numbers written without an international prefix are Iraqi.
const DEFAULT_REGION = "IQ";

function parseValid(phone: string) {
  const parsed = parsePhoneNumberFromString(phone, DEFAULT_REGION);
  return parsed && parsed.isValid() ? parsed : undefined;
}

export function formatPhoneNumber(phone: string, asText: true): string | ReactElement;
export function formatPhoneNumber(phone: string, asText?: false): ReactElement;
export function formatPhoneNumber(phone: string, asText = false): string | ReactElement {
  const parsed = parseValid(phone);
  if (!parsed) return <span>{phone}</span>;
  const international = parsed.formatInternational();
  if (asText) return international;
  // Left to right so the number reads correctly inside Arabic pages.
  return <span dir="ltr">{international}</span>;
}

/** Digits of the international number for a click-to-chat link, or "" when it is not a valid number. */
export function formatPhoneNumberWA(phone: string): string {
  const parsed = parseValid(phone);
  return parsed ? parsed.number.replace(/^\+/, "") : "";
}
