export { dictionary, type TranslationKey } from "./dictionary";
export { translate, translatorFor, type Locale, type TranslateFn } from "./translate";
export { I18n, I18nContext, I18nProvider, useI18n, useTranslation, type I18nContextValue } from "./I18nProvider";
