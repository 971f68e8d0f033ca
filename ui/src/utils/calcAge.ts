import dayjs, { type Dayjs } from "dayjs";
import type { TranslateFn } from "../i18n";

/** Age as the clinic reads it: years (and months under 15), else months and days, else days. */
export function calcAge(t: TranslateFn, birthDate?: string | null, now: Dayjs = dayjs()): string {
  if (!birthDate) return t("notSpecified");
  const birth = dayjs(birthDate);
  const years = now.diff(birth, "year");
  const months = now.diff(birth, "month");
  const days = now.diff(birth, "day");
  if (years > 0) {
    if (years >= 15) return `${years} ${t("year")}`;
    const rest = now.subtract(years, "year").diff(birth, "month");
    return `${years} ${t("year")} ${rest} ${t("month")}`;
  }
  if (months > 0) {
    const rest = now.subtract(months, "month").diff(birth, "day");
    return `${months} ${t("month")} ${rest} ${t("day")}`;
  }
  return `${days} ${t("day")}`;
}
