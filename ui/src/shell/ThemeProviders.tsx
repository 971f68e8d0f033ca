import { DirectionProvider, MantineProvider } from "@mantine/core";
import { DatesProvider } from "@mantine/dates";
import { ModalsProvider } from "@mantine/modals";
import { Notifications } from "@mantine/notifications";
import { useAtomValue } from "jotai";
import type { ReactNode } from "react";
import { settingsAtom } from "../atoms";
import { useI18n } from "../i18n";
import { FOOTER_HEIGHT } from "../utils/constants";
import { Spotlight } from "./slots";
import { theme } from "./theme";

export function ThemeProviders({ children }: { children: ReactNode }) {
  const settings = useAtomValue(settingsAtom);
  const { locale } = useI18n();
  const weekendDays = settings.weekendDays.map((day) => Number.parseInt(day, 10)) as (0 | 1 | 2 | 3 | 4 | 5 | 6)[];
  return (
    <DirectionProvider initialDirection="ltr" detectDirection>
      <MantineProvider theme={theme} defaultColorScheme="light" forceColorScheme="light">
        <DatesProvider settings={{ locale, firstDayOfWeek: 6, consistentWeeks: true, weekendDays }}>
          <Notifications style={{ marginBottom: FOOTER_HEIGHT }} />
          <ModalsProvider>
            {children}
            <Spotlight />
          </ModalsProvider>
        </DatesProvider>
      </MantineProvider>
    </DirectionProvider>
  );
}
