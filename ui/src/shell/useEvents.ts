import { useQueryClient } from "@tanstack/react-query";
import { useSetAtom } from "jotai";
import { useEffect } from "react";
import { appDataAtom, autoFocusAtom, discoveringStatusAtom, pendingAppointmentsAtom } from "../atoms";
import { useTranslation } from "../i18n";
import { useNotifications } from "../utils/hooks";
import { invalidatePapers } from "../utils/papers";
import { events, type UnlistenFn } from "./backend";

export function playNotificationSound(): void {
  try {
    new Audio("/notification.mp3").play().catch(() => undefined);
  } catch {
    // A sound that cannot play changes nothing else.
  }
}

/** Follows the back end's events for the life of the window. */
export function useEvents(): void {
  const queryClient = useQueryClient();
  const notify = useNotifications();
  const t = useTranslation();
  const setAppData = useSetAtom(appDataAtom);
  const setDiscoveringStatus = useSetAtom(discoveringStatusAtom);
  const setPendingAppointments = useSetAtom(pendingAppointmentsAtom);
  const setAutoFocus = useSetAtom(autoFocusAtom);

  useEffect(() => {
    const subscriptions: Promise<UnlistenFn>[] = [
      events.connectionEvent.listen(({ payload }) => setAppData((data) => ({ ...data, connStatus: payload }))),
      events.setMyLocalIpEvent.listen(({ payload }) => setAppData((data) => ({ ...data, localIp: payload }))),
      events.setDiscoverStateEvent.listen(({ payload }) => setDiscoveringStatus(payload)),
      events.setPendingAppointmentsEvent.listen(({ payload }) => setPendingAppointments(payload)),
      events.patientEnteredEvent.listen(() => {
        playNotificationSound();
        void queryClient.invalidateQueries({ queryKey: ["visitsActiveSession"] });
        // The notice's texts follow the locale at the moment of the event.
        notify.info(t("newPatientEntered"));
      }),
      events.sessionClosedEvent.listen(() => setAutoFocus(false)),
      events.visitDeletedEvent.listen(() => void queryClient.invalidateQueries({ queryKey: ["visitsTodayVisits"] })),
      events.paperAddedEvent.listen(() => void invalidatePapers(queryClient)),
    ];
    return () => {
      for (const subscription of subscriptions) subscription.then((unlisten) => unlisten()).catch(() => undefined);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- subscribed once per window; the handlers read state through setters and the live translator
  }, []);
}
