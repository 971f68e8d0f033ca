import { useLocalStorage } from "@mantine/hooks";
import { useMutation } from "@tanstack/react-query";
import { useCallback, useState } from "react";
import { useTranslation } from "../../i18n";
import { useRestart } from "../../components/useRestart";
import { pickFile, type PickedFile } from "../../plugins";
import { commands } from "../../bindings";
import { toRfc3339Format } from "../../utils/dates";
import { useModals, useNotifications } from "../../utils/hooks";
import { FIRST_START_KEY, LAST_BACKUP_KEY, lastBackupDate, shouldBackup } from "./backupReminder";

/** A rejection's text, for the notice of a failed backup or restore. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * Export and restore of the clinic's data, with the time of the last export (none until the
 * first). The reminder counts its seven days from the first start until there is one.
 */
export function useBackup() {
  const t = useTranslation();
  const notifications = useNotifications();
  const modals = useModals();
  const restart = useRestart();
  // Without the key, the hook stores its default: the time of this first start.
  const [firstRun] = useState(() => toRfc3339Format(new Date()));
  const [firstStart] = useLocalStorage<string>({ key: FIRST_START_KEY, defaultValue: firstRun, getInitialValueInEffect: false });
  // No default: nothing is stored under the key before the first export.
  const [lastBackup, setLastBackup] = useLocalStorage<string | undefined>({
    key: LAST_BACKUP_KEY,
    defaultValue: undefined,
    getInitialValueInEffect: false,
  });

  const exportBackup = useMutation({
    mutationFn: () => commands.exportBackup(),
    onSuccess: () => {
      setLastBackup(toRfc3339Format(new Date()));
      notifications.success(t("backupDone"));
    },
    // The archive was not written (the desktop folder missing or not writable): the doctor must know.
    onError: (error) => notifications.error(failureText(error)),
  });

  const restoreBackup = useMutation({
    mutationFn: async (file: PickedFile) => commands.restoreBackup(await file.path()),
    // The staged archive takes effect at the restart; the doctor sees that the program restarts.
    onSuccess: () => restart(),
    // A refused archive staged nothing; the data stays as it is. The back end has logged why, with
    // paths of its own that mean nothing to the doctor: the notice names the file that was picked.
    onError: (_error, file) => notifications.error(t("backupNotRestored", file.name)),
  });

  const { mutate: restore } = restoreBackup;
  const handleRestore = useCallback(async () => {
    const file = await pickFile();
    if (file === null) return;
    modals.confirm(() => restore(file));
  }, [modals, restore]);

  return {
    shouldBackup: () => shouldBackup(lastBackup, firstStart),
    exportBackup,
    restoreBackup,
    handleRestore,
    lastBackup: lastBackupDate(lastBackup),
  };
}
