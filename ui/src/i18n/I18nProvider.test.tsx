// @vitest-environment jsdom
import { act, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it } from "vitest";
import { I18nProvider, useI18n, useTranslation } from "./I18nProvider";
import type { TranslateFn } from "./translate";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void) | undefined;
afterEach(() => cleanup?.());

function mount(element: React.ReactElement) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(element));
  cleanup = () => {
    act(() => root.unmount());
    host.remove();
  };
  return host;
}

describe("I18nProvider", () => {
  it("refuses use outside the provider", () => {
    function Lost() {
      useI18n();
      return null;
    }
    expect(() => renderToStaticMarkup(<Lost />)).toThrow("useI18n must be used within an I18nProvider");
  });

  it("switches every text at once, and a translator made earlier follows the new locale", () => {
    let early: TranslateFn | undefined;
    let setLocale: ((locale: string) => void) | undefined;
    function Probe() {
      const t = useTranslation();
      const arabic = useTranslation("ar");
      const context = useI18n();
      setLocale = context.setLocale;
      useEffect(() => {
        early ??= t;
      }, [t]);
      return (
        <span>
          {t("save")}|{arabic("day5")}
        </span>
      );
    }
    const host = mount(
      <I18nProvider defaultLocale="en">
        <Probe />
      </I18nProvider>,
    );
    expect(host.textContent).toBe("Save|الجمعة");
    act(() => setLocale!("ar"));
    expect(host.textContent).toBe("حفظ|الجمعة");
    expect(early!("newPatientEntered")).toBe("دخل مريض جديد");
    act(() => setLocale!("kr"));
    expect(host.textContent).toBe("save|الجمعة");
  });
});
