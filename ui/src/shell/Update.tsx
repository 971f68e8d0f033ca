import { useMutation, useQuery } from "@tanstack/react-query";
import { IconVersions } from "@tabler/icons-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "../i18n";
import { app, processPlugin, updater, type UpdateOffer } from "../plugins";
import { FooterButton } from "./FooterButton";

/** The status bar's version, or the offer of a newer one that installs and restarts when pressed. */
export function Update() {
  const t = useTranslation();
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const { data: version } = useQuery({ queryKey: ["version"], queryFn: app.version });

  useEffect(() => {
    const controller = new AbortController();
    updater
      .check(controller.signal)
      .then((found) => !controller.signal.aborted && setOffer(found?.available ? found : null))
      // A failed check leaves the version showing; nothing is said.
      .catch(() => undefined);
    // A check still waiting when the page changes is given up: each page makes its own, and
    // waiting ones would hold the window's connections to the program while the update server
    // is silent.
    return () => controller.abort();
  }, []);

  // A second press while an install runs is ignored (the pending flag lags one render behind).
  const running = useRef(false);
  const install = useMutation({
    mutationFn: async (rid: number) => {
      await updater.downloadAndInstall(rid);
      await processPlugin.restart();
    },
  });

  if (!offer) {
    return (
      <FooterButton leftSection={<IconVersions size={14} />} data-testid="app-version">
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
