import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";
import { applyDateLocale } from "../utils/dates";
import { dictionary } from "./dictionary";
import { translate, type Locale, type TranslateFn } from "./translate";

export type I18nContextValue = {
  dictionary: typeof dictionary;
  locale: Locale;
  setLocale: (locale: Locale) => void;
  /** The locale at the moment of the call, for handlers set up before the last change. */
  currentLocale: () => Locale;
};

export const I18nContext = createContext<I18nContextValue | null>(null);

export function I18nProvider({ defaultLocale, children }: { defaultLocale: Locale; children: ReactNode }) {
  const [locale, setLocaleState] = useState(() => {
    applyDateLocale(defaultLocale);
    return defaultLocale;
  });
  const localeRef = useRef(defaultLocale);
  const setLocale = useCallback((next: Locale) => {
    applyDateLocale(next);
    localeRef.current = next;
    setLocaleState(next);
  }, []);
  const currentLocale = useCallback(() => localeRef.current, []);
  const value = useMemo(() => ({ dictionary, locale, setLocale, currentLocale }), [locale, setLocale, currentLocale]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

/** The root translation provider; the start-up hook switches it to the settings' locale. */
export function I18n({ children }: { children: ReactNode }) {
  return <I18nProvider defaultLocale="en">{children}</I18nProvider>;
}

export function useI18n(): I18nContextValue {
  const context = useContext(I18nContext);
  if (!context) throw new Error("useI18n must be used within an I18nProvider");
  return context;
}

/**
 * The translate function. Without a locale it follows the window's current locale at each call
 * (also from handlers made earlier); with one it is fixed to it.
 */
export function useTranslation(fixedLocale?: Locale): TranslateFn {
  const { locale, currentLocale } = useI18n();
  return useCallback<TranslateFn>(
    (key, ...args) => translate(fixedLocale ? fixedLocale : currentLocale(), key, ...args),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `locale` is listed so that components get a new function when it changes
    [fixedLocale, currentLocale, locale],
  );
}
