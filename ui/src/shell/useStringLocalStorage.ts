import { useCallback, useState } from "react";

/** A text kept in local storage; read once when the component mounts, the default written when absent. */
export function useStringLocalStorage(key: string, defaultValue: string): [string, (value: string) => void] {
  const stored = localStorage.getItem(key);
  if (stored === null) localStorage.setItem(key, defaultValue);
  const [value, setValue] = useState(() => stored ?? defaultValue);
  const set = useCallback(
    (next: string) => {
      localStorage.setItem(key, next);
      setValue(next);
    },
    [key],
  );
  return [value, set];
}
