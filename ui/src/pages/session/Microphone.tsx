import { Accordion, ActionIcon, Group, Paper, ThemeIcon, Title, Tooltip } from "@mantine/core";
import { useNetwork } from "@mantine/hooks";
import { IconMicrophone } from "@tabler/icons-react";
import { useEffect, useRef, type ReactNode } from "react";
import { useTranslation } from "../../i18n";
import { dictatedText } from "./sessionLogic";
import { useDictation } from "./useDictation";

export type MicrophoneProps = {
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  dictationKey: string;
};

/**
 * The dictation button of one text field. While it listens, the field holds its earlier text, one
 * blank and what has been recognised so far; the field saves it like typed text when it loses focus.
 */
export function Microphone({ value, onChange, disabled = false, dictationKey }: MicrophoneProps) {
  const t = useTranslation();
  const { online } = useNetwork();
  const { toggle, listening, transcript, browserSupportsSpeechRecognition } = useDictation(dictationKey);
  const remembered = useRef(value);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;

  useEffect(() => {
    if (listening && transcript) onChangeRef.current(dictatedText(remembered.current, transcript));
  }, [listening, transcript]);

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
        onClick={() => {
          if (!listening) remembered.current = value;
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
