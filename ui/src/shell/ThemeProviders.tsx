import { DirectionProvider, MantineProvider, useDirection } from "@mantine/core";
import { DatesProvider } from "@mantine/dates";
import { ModalsProvider } from "@mantine/modals";
import { Notifications } from "@mantine/notifications";
import { useAtomValue } from "jotai";
import { Suspense, type ReactNode } from "react";
import { settingsAtom } from "../atoms";
import { useI18n } from "../i18n";
import { FOOTER_HEIGHT, NAVBAR_WIDTH } from "../utils/constants";
import { lazyPiece } from "./lazyPiece";
import { theme } from "./theme";

// The open-visit search shows only when called up: its piece follows the first screen.
const Spotlight = lazyPiece(() => import("../pages/session/Workspace"), "Spotlight");

/**
 * Notices stack at the bottom of the start side, just past the navigation rail, in either direction:
 * clear of the rail and of the pagers that tables keep at their end side.
 */
function PlacedNotifications() {
  const { dir } = useDirection();
  const rtl = dir === "rtl";
  return (
    <Notifications
      position={rtl ? "bottom-right" : "bottom-left"}
      // An offset rather than a margin: an open modal's scroll lock resets the containers' right margin.
      style={{ marginBottom: FOOTER_HEIGHT, [rtl ? "right" : "left"]: `calc(var(--mantine-spacing-md) + ${NAVBAR_WIDTH}px)` }}
    />
  );
}

export function ThemeProviders({ children }: { children: ReactNode }) {
  const settings = useAtomValue(settingsAtom);
  const { locale } = useI18n();
  const weekendDays = settings.weekendDays.map((day) => Number.parseInt(day, 10)) as (0 | 1 | 2 | 3 | 4 | 5 | 6)[];
  return (
    <DirectionProvider initialDirection="ltr" detectDirection>
      <MantineProvider theme={theme} defaultColorScheme="light" forceColorScheme="light">
        <DatesProvider settings={{ locale, firstDayOfWeek: 6, consistentWeeks: true, weekendDays }}>
          <PlacedNotifications />
          <ModalsProvider>
            {children}
            <Suspense fallback={null}>
              <Spotlight />
            </Suspense>
          </ModalsProvider>
        </DatesProvider>
      </MantineProvider>
    </DirectionProvider>
  );
}
