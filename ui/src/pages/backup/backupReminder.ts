import dayjs from "dayjs";

/** Local storage key of the last successful export (JSON text of an RFC 3339 time); absent until the first. */
export const LAST_BACKUP_KEY = "last-backup";
/** Local storage key of the first start's time, from which the reminder counts until the first export. */
export const FIRST_START_KEY = "first-start";

/**
 * True from the moment seven calendar days (local time) have passed since the last export, or
 * since the first start while there was none; at once when the stored time is empty.
 */
export function shouldBackup(lastBackup: string | undefined, firstStart: string, now: dayjs.ConfigType = undefined): boolean {
  if (lastBackup === "") return true;
  return !dayjs(lastBackup ?? firstStart).add(7, "day").isAfter(dayjs(now));
}

/** The time of the last export as a date, or null when there was none. */
export function lastBackupDate(lastBackup: string | undefined): Date | null {
  return lastBackup ? dayjs(lastBackup).toDate() : null;
}
