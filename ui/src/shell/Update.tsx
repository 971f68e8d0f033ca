import { useMutation, useQuery } from "@tanstack/react-query";
import { IconVersions } from "@tabler/icons-react";
import { useEffect, useRef, useState } from "react";
import { useRestart } from "../components/useRestart";
import { useTranslation } from "../i18n";
import { app, updater, type UpdateOffer } from "../plugins";
import { useNotifications } from "../utils/hooks";
import { FooterButton } from "./FooterButton";

/** How long a check waits for the update server before it counts as unreachable. */
export const UPDATE_CHECK_TIMEOUT_MS = 10_000;

/** Asks the update server for an offer; rejects when `signal` aborts or the server does not answer in time. */
export async function checkForUpdate(signal?: AbortSignal): Promise<UpdateOffer | null> {
  const controller = new AbortController();
  const ended = new Promise<never>((_, reject) =>
    controller.signal.addEventListener("abort", () => reject(new Error("The update check ended without an answer")), { once: true }),
  );
  const timer = setTimeout(() => controller.abort(), UPDATE_CHECK_TIMEOUT_MS);
  const giveUp = () => controller.abort();
  signal?.addEventListener("abort", giveUp, { once: true });
  if (signal?.aborted) controller.abort();
  try {
    const found = await Promise.race([updater.check(controller.signal), ended]);
    return found?.available ? found : null;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", giveUp);
  }
}

/**
 * The status bar's version, or the offer of a newer one that installs and restarts when pressed.
 * Pressing the version asks the update server again and says what came of it.
 */
export function Update() {
  const t = useTranslation();
  const notifications = useNotifications();
  const restart = useRestart();
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const { data: version } = useQuery({ queryKey: ["version"], queryFn: app.version });

  useEffect(() => {
    const controller = new AbortController();
    checkForUpdate(controller.signal)
      .then((found) => !controller.signal.aborted && setOffer(found))
      // A failed check on showing leaves the version showing; pressing it asks again and says why.
      .catch(() => undefined);
    // A check still waiting when the page changes is given up: each page makes its own, and
    // waiting ones would hold the window's connections to the program while the update server
    // is silent.
    return () => controller.abort();
  }, []);

  const recheck = useMutation({
    mutationFn: () => checkForUpdate(),
    onSuccess: (found) => {
      setOffer(found);
      if (!found) notifications.info(t("upToDate"));
    },
    onError: () => notifications.error(t("updateServerUnreachable")),
  });

  // A second press while an install runs is ignored (the pending flag lags one render behind).
  const running = useRef(false);
  const install = useMutation({
    mutationFn: async (rid: number) => {
      await updater.downloadAndInstall(rid);
      await restart();
    },
  });

  if (!offer) {
    return (
      <FooterButton
        leftSection={<IconVersions size={14} />}
        loading={recheck.isPending}
        onClick={() => {
          if (!recheck.isPending) recheck.mutate();
        }}
        data-testid="app-version"
      >
        {`v${version ?? ""}`}
      </FooterButton>
    );
  }
  return (
    <FooterButton
      warning
      loading={install.isPending}
      leftSection={<IconVersions size={14} />}
      onClick={() => {
        if (running.current) return;
        running.current = true;
        install.mutate(offer.rid, { onSettled: () => (running.current = false) });
      }}
      data-testid="update-offer"
    >
      {t("updateTo", offer.version)}
    </FooterButton>
  );
}
