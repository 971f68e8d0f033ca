import { MantineProvider } from "@mantine/core";
import { ModalsProvider } from "@mantine/modals";
import { Notifications } from "@mantine/notifications";
import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { createStore, Provider as AtomStore } from "jotai";
import type { ReactElement } from "react";
import { initialRxSettings, initialSettings, rxSettingsAtom, settingsAtom } from "../atoms";
import { I18nProvider } from "../i18n";
import { PATIENT_FIELDS } from "../pages/settings/settingsForm";
import type { RxSettings, Settings } from "../shell/backend";
import { FRAME_SLOTS } from "../shell/frameSlots";
import { createQueryCache } from "../shell/QueryCacheProvider";
import { FrameSlotsProvider } from "../shell/slots";
import { theme } from "../shell/theme";

/** The settings of a fresh database, as the back end answers them. */
export const defaultSettings: Settings<string[]> = {
  ...initialSettings,
  locale: "en",
  defaultVisitPrice: 0,
  // A fresh database turns on the first ten fields, up to "surgeries".
  patientFields: PATIENT_FIELDS.slice(0, PATIENT_FIELDS.indexOf("surgeries") + 1),
  weekendDays: ["5"],
  showVitalSigns: true,
  showBodyMeasurements: false,
  showComplaints: true,
  showExamination: true,
  showEyesightExamination: true,
};

export const defaultRxSettings: RxSettings<string[]> = {
  ...initialRxSettings,
  prefix: "الدكتور",
  doctorName: "",
  nameFontFamily: "Tajawal",
  nameFontSize: 42,
  theme: "Dark",
  specialityFontFamily: "Tajawal",
  specialityFontSize: 18,
  printPaperMode: "Base",
  showAddress: true,
  showPhoneNumber: true,
};

/**
 * Renders inside every provider a page needs, the frame's places filled as the root fills them, with
 * the settings state as start-up leaves it (the loaders' queries marked loaded). Returns the store and
 * the query cache for checks.
 */
export function renderPage(
  element: ReactElement,
  { settings = defaultSettings, rxSettings = defaultRxSettings, locale = "en", settingsLoaded = true } = {},
) {
  const store = createStore();
  store.set(settingsAtom, settings);
  store.set(rxSettingsAtom, rxSettings);
  const queryClient = createQueryCache();
  if (settingsLoaded) {
    queryClient.setQueryData(["getSettings"], null);
    queryClient.setQueryData(["getRxSettings"], null);
  }
  const view = render(
    <AtomStore store={store}>
      <I18nProvider defaultLocale={locale}>
        <QueryClientProvider client={queryClient}>
          <MantineProvider theme={theme} env="test">
            <Notifications />
            <ModalsProvider>
              <FrameSlotsProvider value={FRAME_SLOTS}>{element}</FrameSlotsProvider>
            </ModalsProvider>
          </MantineProvider>
        </QueryClientProvider>
      </I18nProvider>
    </AtomStore>,
  );
  return { ...view, store, queryClient };
}
