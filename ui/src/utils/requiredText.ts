import { useState, type ChangeEvent } from "react";
import { useTranslation } from "../i18n";
import { isBlank } from "./text";

/**
 * A text field that refuses what `isEmpty` calls empty: `accepted()` says whether the text may be
 * saved, and a refused text shows `message` under the field until the doctor types again or
 * `reset()` clears it.
 */
export function useRequiredText(value: string, setValue: (value: string) => void, isEmpty: (value: string) => boolean, message: string) {
  const [refused, setRefused] = useState(false);
  const accepted = () => {
    if (isEmpty(value)) setRefused(true);
    return !isEmpty(value);
  };
  const fieldProps = {
    value,
    error: refused ? message : undefined,
    onChange: (event: ChangeEvent<HTMLInputElement>) => {
      setValue(event.currentTarget.value);
      setRefused(false);
    },
  };
  return { accepted, reset: () => setRefused(false), fieldProps };
}

/**
 * A title that must not be blank: `accepted()` says whether it may be saved, and a refused one shows
 * "titleRequired" under its field until the doctor types again.
 */
export function useRequiredTitle(title: string, setTitle: (title: string) => void) {
  const t = useTranslation();
  const required = useRequiredText(title, setTitle, isBlank, t("titleRequired"));
  return { accepted: required.accepted, fieldProps: { placeholder: t("title"), "aria-label": t("title"), ...required.fieldProps } };
}
