import dayjs from "dayjs";

/** Local storage key of the last successful export (JSON text of an RFC 3339 time). */
export const LAST_BACKUP_KEY = "last-backup";

/** True from the moment seven calendar days (local time) have passed since the last export, or without one. */
export function shouldBackup(lastBackup: string, now: dayjs.ConfigType = undefined): boolean {
  if (lastBackup === "") return true;
  return !dayjs(lastBackup).add(7, "day").isAfter(dayjs(now));
}

/** The stored time as a date, or null when the stored text is empty. */
export function lastBackupDate(lastBackup: string): Date | null {
  return lastBackup === "" ? null : dayjs(lastBackup).toDate();
}
