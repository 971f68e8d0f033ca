import { Textarea } from "@mantine/core";
import { useRef } from "react";
import { Microphone } from "./Microphone";
import type { Saved } from "./useSaved";

export type NoteFieldProps = {
  saved: Saved<string>;
  dictationKey: string;
  label?: string;
  placeholder?: string;
  disabled?: boolean;
  autoFocus?: boolean;
  testId?: string;
};

/** A session text that grows with its content, saved when it loses focus, with its dictation button. */
export function NoteField({ saved, dictationKey, label, placeholder, disabled = false, autoFocus, testId }: NoteFieldProps) {
  const field = useRef<HTMLTextAreaElement>(null);
  return (
    <Textarea
      ref={field}
      autosize
      minRows={3}
      label={label}
      placeholder={placeholder}
      disabled={disabled}
      autoFocus={autoFocus}
      data-testid={testId}
      value={saved.value}
      onChange={(event) => saved.setValue(event.currentTarget.value)}
      onBlur={() => void saved.commit()}
      rightSectionWidth={54}
      rightSection={<Microphone value={saved.value} onChange={saved.setValue} disabled={disabled} dictationKey={dictationKey} fieldRef={field} />}
    />
  );
}
