import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "../../i18n";
import { useNotifications } from "../../utils/hooks";
import { registerPendingSave, sameValue } from "../../utils/pendingSaves";

/** The text of a refused or failed command call. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export type Saved<T> = {
  /** What the widget holds now (typed, not necessarily stored). */
  value: T;
  setValue: (value: T) => void;
  /** The last value the back end took (or the one the widget started with). */
  stored: () => T;
  /** The held value as the latest change left it (also before React draws it). */
  current: () => T;
  /**
   * Sends `next` (the held value when not given). When the call fails, the doctor is told why and the
   * widget goes back to the stored value, so that it never shows what was not kept. Resolves true on
   * success.
   */
  commit: (next?: T) => Promise<boolean>;
};

/** Tells the doctor that a value was not stored, and why. */
export function useFailureNotice(): (error: unknown) => void {
  const notifications = useNotifications();
  const t = useTranslation();
  return useCallback((error: unknown) => notifications.error(t("notSaved", failureText(error))), [notifications, t]);
}

/**
 * A value edited in the session and stored by one command. Besides the widget's own commits, a
 * value still held when the widget goes away (another visit or another route replaces the
 * workspace) or when the page goes away is sent then, to the visit it was typed in.
 */
export function useSaved<T>(initial: T, send: (value: T) => Promise<unknown>): Saved<T> {
  const [value, setValueState] = useState(initial);
  const current = useRef(initial);
  const stored = useRef(initial);
  // The value the back end holds or is being sent; what differs from it is still to be sent.
  const sent = useRef(initial);
  const notifyFailure = useFailureNotice();
  const sendRef = useRef(send);
  sendRef.current = send;

  const setValue = useCallback((next: T) => {
    current.current = next;
    setValueState(next);
  }, []);

  const sendValue = useCallback(async (value: T) => {
    sent.current = value;
    try {
      await sendRef.current(value);
      stored.current = value;
    } catch (error) {
      if (sameValue(sent.current, value)) sent.current = stored.current;
      throw error;
    }
  }, []);

  const commit = useCallback(
    async (next?: T) => {
      const value = next === undefined ? current.current : next;
      try {
        await sendValue(value);
        return true;
      } catch (error) {
        notifyFailure(error);
        setValue(stored.current);
        return false;
      }
    },
    [notifyFailure, setValue, sendValue],
  );

  const commitRef = useRef(commit);
  commitRef.current = commit;
  useEffect(() => {
    const pending = () => !sameValue(current.current, sent.current);
    const forget = registerPendingSave(() => (pending() ? sendValue(current.current) : undefined));
    return () => {
      forget();
      if (pending()) void commitRef.current();
    };
  }, [sendValue]);

  return { value, setValue, stored: () => stored.current, current: () => current.current, commit };
}
