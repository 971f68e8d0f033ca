import { useState, type ChangeEvent } from "react";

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
