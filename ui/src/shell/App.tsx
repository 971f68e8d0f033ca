import { useEffect, useRef, useState } from "react";
import { isPrintWindow } from "../plugins/windows";
import { GlobalLoader } from "./GlobalLoader";
import { preloadRoute, RouterView } from "./RouterView";
import { useSocket } from "../pages/link/useSocket";
import { useEvents } from "./useEvents";
import { useInit } from "./useInit";
import { usePageAwaySaves } from "./usePageAwaySaves";
import { useTypedLineInSight } from "./useTypedLineInSight";

/** The start-up gate: the loader until start-up has settled; print windows show their page at once. */
export function App() {
  useEvents();
  usePageAwaySaves();
  useTypedLineInSight();
  useSocket();
  const start = useInit();
  const [printWindow] = useState(isPrintWindow);
  const [ready, setReady] = useState(false);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    // A failed start still ends the loader: the pages show with whatever the atoms hold.
    start()
      .catch(() => undefined)
      .finally(() => setReady(true));
    // The first screen's piece comes in while the start-up commands are under way.
    preloadRoute(window.location.pathname);
  }, [start]);

  if (!printWindow && !ready) return <GlobalLoader />;
  return <RouterView />;
}
