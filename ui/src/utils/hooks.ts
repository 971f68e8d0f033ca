import { modals } from "@mantine/modals";
import { notifications } from "@mantine/notifications";
import { useMemo } from "react";
import { useTranslation } from "../i18n";

export function useNotifications() {
  const t = useTranslation();
  return useMemo(
    () => ({
      success: (message: string) => notifications.show({ color: "green", title: t("success"), message }),
      info: (message: string) => notifications.show({ color: "blue", title: t("done"), message }),
      error: (message: string) => notifications.show({ color: "red", title: t("error"), message }),
    }),
    [t],
  );
}

export function useModals() {
  const t = useTranslation();
  return useMemo(
    () => ({
      /** Runs `action` only when the doctor presses Confirm. */
      confirm: (action: () => void) =>
        modals.openConfirmModal({
          title: t("areYouSure"),
          children: t("areYouSureAboutThisAction"),
          labels: { confirm: t("confirm"), cancel: t("cancel") },
          onConfirm: action,
        }),
    }),
    [t],
  );
}
