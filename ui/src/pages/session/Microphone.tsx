import { Accordion, ActionIcon, Group, Paper, ThemeIcon, Title, Tooltip } from "@mantine/core";
import { useNetwork } from "@mantine/hooks";
import { IconMicrophone } from "@tabler/icons-react";
import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { useTranslation } from "../../i18n";
import { dictatedText } from "./sessionLogic";
import { useDictation } from "./useDictation";

export type MicrophoneProps = {
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  dictationKey: string;
  /** The field dictated into: starting puts the cursor there, and leaving it ends the dictation. */
  fieldRef?: RefObject<HTMLElement | null>;
};

/**
 * The dictation button of one text field. While it listens, the field holds its earlier text, one
 * blank and what has been recognised so far; the field saves it like typed text when it loses focus.
 */
export function Microphone({ value, onChange, disabled = false, dictationKey, fieldRef }: MicrophoneProps) {
  const t = useTranslation();
  const { online } = useNetwork();
  const { toggle, stop, listening, transcript, browserSupportsSpeechRecognition } = useDictation(dictationKey);
  const remembered = useRef(value);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (listening && transcript) onChangeRef.current(dictatedText(remembered.current, transcript));
  }, [listening, transcript]);

  useEffect(() => {
    const field = fieldRef?.current;
    if (!listening || !field) return;
    const leave = (event: FocusEvent) => {
      if (event.relatedTarget instanceof Node && button.current?.contains(event.relatedTarget)) return;
      stop();
    };
    field.addEventListener("blur", leave);
    return () => field.removeEventListener("blur", leave);
  }, [listening, fieldRef, stop]);

  const unavailable = !online || disabled || !browserSupportsSpeechRecognition;
  return (
    <Tooltip label={t("featureNeedInternet")} disabled={online} withArrow multiline w={220}>
      <ActionIcon
        variant="subtle"
        color={listening ? undefined : "gray"}
        tabIndex={-1}
        disabled={unavailable}
        aria-label={`${t("dictation")} ${dictationKey}`}
        data-testid={`microphone-${dictationKey}`}
        data-listening={listening}
        ref={button}
        // The cursor stays in the field: leaving it is what ends a dictation.
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => {
          if (!listening) {
            remembered.current = value;
            fieldRef?.current?.focus();
          }
          toggle();
        }}
      >
        <IconMicrophone size={20} />
      </ActionIcon>
    </Tooltip>
  );
}

export type DiagnosesSectionProps = { icon: ReactNode; label: string; preview?: ReactNode; children: ReactNode; testId?: string };

/** The collapsible frame of one workspace section, open at first. */
export function DiagnosesSection({ icon, label, preview, children, testId }: DiagnosesSectionProps) {
  return (
    <Paper withBorder data-testid={testId}>
      <Accordion variant="filled" defaultValue="section" chevronPosition="left" styles={{ item: { background: "white" } }}>
        <Accordion.Item value="section">
          <Accordion.Control>
            <Group justify="space-between" me="xl" wrap="nowrap">
              <Group gap="xs" wrap="nowrap" style={{ cursor: "pointer" }}>
                <ThemeIcon variant="transparent" size="lg" color="gray.8">
                  {icon}
                </ThemeIcon>
                <Title order={4} c="gray.8">
                  {label}
                </Title>
              </Group>
              <Group gap={2}>{preview}</Group>
            </Group>
          </Accordion.Control>
          <Accordion.Panel>{children}</Accordion.Panel>
        </Accordion.Item>
      </Accordion>
    </Paper>
  );
}
