import dayjs from "dayjs";
import utc from "dayjs/plugin/utc";
import relativeTime from "dayjs/plugin/relativeTime";
import "dayjs/locale/ar";

dayjs.extend(utc);
dayjs.extend(relativeTime);

/** RFC 3339 in UTC, whole seconds, as the back end stores times: 2024-05-01T07:30:00+00:00. */
export function toRfc3339Format(value: dayjs.ConfigType): string {
  return dayjs(value).utc().format("YYYY-MM-DDTHH:mm:ssZ");
}

/**
 * Makes dates and relative times ("a few seconds ago") follow the interface language. Numbers stay
 * in Latin digits: the locale's digit conversion runs only under a plugin this program leaves out.
 */
export function applyDateLocale(locale: string): void {
  dayjs.locale(locale === "ar" ? "ar" : "en");
}
