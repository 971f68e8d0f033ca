import dayjs from "dayjs";
import "dayjs/locale/ar";
import type { RxSettings } from "../../bindings";

export type LayoutMode = "Base" | "Predesigned" | "Designless";

/** "Predesigned" and "Designless" as stored; anything else (an empty mode too) is the base layout. */
export function layoutMode(mode: string): LayoutMode {
  return mode === "Predesigned" || mode === "Designless" ? mode : "Base";
}

export type HeaderColors = { background: string; text: string; badge: string };

/** "Light" is light grey with dark text; any other theme dark grey with light text. */
export function headerColors(theme: string): HeaderColors {
  return theme === "Light"
    ? { background: "gray.1", text: "gray.8", badge: "gray.7" }
    : { background: "gray.8", text: "gray.1", badge: "gray.4" };
}

/** The CSS font family of a stored choice; "Default" (or nothing) keeps the page's own. */
export function fontFamilyOf(value: string): string | undefined {
  return value === "Default" || value === "" ? undefined : value;
}

export type FooterLineKind = "address" | "phoneNumber" | "legalRegistration" | "footerNote";
export type FooterLine = { kind: FooterLineKind; text: string };

/** The footer's lines in their order: each only when its switch is on and its text is not empty. */
export function footerLines(settings: RxSettings<string[]>): FooterLine[] {
  const lines: [FooterLineKind, string, boolean][] = [
    ["address", settings.address, settings.showAddress],
    ["phoneNumber", settings.phoneNumber, settings.showPhoneNumber],
    ["legalRegistration", settings.legalRegistration, settings.showLegalRegistration],
    ["footerNote", settings.footerNote, settings.showFooterNote],
  ];
  return lines.filter(([, text, shown]) => shown && text !== "").map(([kind, text]) => ({ kind, text }));
}

/** A file of the application folder as the page loads it. */
export function assetUrl(path: string, token: string): string {
  return `/asset?path=${encodeURIComponent(path)}&token=${encodeURIComponent(token)}`;
}

/** Whether a stored template is a PDF file (drawn from its first page) rather than a picture. */
export function isPdfTemplate(path: string): boolean {
  return /\.pdf$/i.test(path);
}

export type TemplateSource = { kind: "none" } | { kind: "image" | "pdf"; url: string };

/** What the sheet draws behind its content: only the predesigned mode has a template. */
export function templateSource(mode: LayoutMode, path: string, token: string): TemplateSource {
  if (mode !== "Predesigned" || path === "") return { kind: "none" };
  return { kind: isPdfTemplate(path) ? "pdf" : "image", url: assetUrl(path, token) };
}

/** The patient line's date: "YYYY-M-D" and the short Arabic day name. */
export function printedDate(date: dayjs.ConfigType = undefined): string {
  const day = dayjs(date);
  return `${day.format("YYYY-M-D")} ${day.locale("ar").format("ddd")}`;
}

/** The next visit's date: "DD-MM-YYYY" and the Arabic day name. */
export function returnDateText(date: string): string {
  const day = dayjs(date);
  return `${day.format("DD-MM-YYYY")} ${day.locale("ar").format("dddd")}`;
}

/** The colour of the patient line by gender. */
export function genderColor(gender: string): string {
  if (gender === "Male") return "blue.6";
  if (gender === "Female") return "pink.6";
  return "gray.6";
}
