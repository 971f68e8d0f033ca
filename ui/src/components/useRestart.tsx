import { Group, Loader, Text } from "@mantine/core";
import { modals } from "@mantine/modals";
import { useCallback } from "react";
import { useTranslation } from "../i18n";
import { processPlugin, waitForRestartedProgram } from "../plugins";

/**
 * Restarts the program, saying so until it is back; then the page loads anew from the restarted
 * program (a desktop window is opened anew by it). Rejects, with the notice closed, when the
 * restart is refused.
 */
export function useRestart(): () => Promise<void> {
  const t = useTranslation();
  return useCallback(async () => {
    const notice = modals.open({
      children: (
        <Group gap="sm" justify="center" role="status" data-testid="restarting">
          <Loader size="sm" />
          <Text>{t("restarting")}</Text>
        </Group>
      ),
      withCloseButton: false,
      closeOnClickOutside: false,
      closeOnEscape: false,
      centered: true,
    });
    try {
      await processPlugin.restart();
    } catch (error) {
      modals.close(notice);
      throw error;
    }
    await waitForRestartedProgram().catch(() => undefined);
    window.location.reload();
  }, [t]);
}
