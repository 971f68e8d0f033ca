import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "../../i18n";
import { useNotifications } from "../../utils/hooks";
import { failureText } from "./useSaved";

// The back end's refusal of a second Checking visit, as it words it.
const ACTIVE_SESSION_REFUSAL = "There is an active session";

/**
 * A visit that could not be opened: the doctor is told why (another visit is being worked on, most
 * often), and the active session is read again so that the screen shows the one that is open.
 */
export function useOpenRefusal(): (error: unknown) => void {
  const t = useTranslation();
  const notifications = useNotifications();
  const queryClient = useQueryClient();
  return (error) => {
    const reason = failureText(error);
    notifications.error(t("visitNotOpened", reason === ACTIVE_SESSION_REFUSAL ? t("activeSessionRefusal") : reason));
    void queryClient.invalidateQueries({ queryKey: ["visitsActiveSession"] });
  };
}
