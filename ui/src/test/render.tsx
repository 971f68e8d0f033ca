import { MantineProvider } from "@mantine/core";
import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { I18nProvider } from "../i18n";
import { theme } from "../shell/theme";

/** Renders inside the providers the components expect; the kit's test mode turns off transitions and portals. */
export function renderWithProviders(element: ReactElement, locale = "en") {
  return render(
    <I18nProvider defaultLocale={locale}>
      <MantineProvider theme={theme} env="test">
        {element}
      </MantineProvider>
    </I18nProvider>,
  );
}
