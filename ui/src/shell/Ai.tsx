import { ActionIcon, Alert, Group, Loader, Modal, ScrollArea, Text, TextInput, Tooltip } from "@mantine/core";
import { IconSparkles, IconWifiOff, IconX } from "@tabler/icons-react";
import { useAtom } from "jotai";
import { useEffect, useRef, useState } from "react";
import { popoverOpenedAtom } from "../atoms";
import { useTranslation } from "../i18n";
import { httpFetch } from "../plugins";
import { SanitizedHtml } from "../components/SanitizedHtml";
import { url } from "../utils";
import type { HeaderButtonProps } from "./slots";

/** How long a question waits for its answer before the dialog says that the assistant cannot be reached. */
export const ASSISTANT_TIMEOUT_MS = 20_000;

/** Asks the cloud assistant; the reply's body, whatever its status, is the answer. */
export async function askAssistant(question: string, signal?: AbortSignal): Promise<string> {
  const response = await httpFetch(url.server(`/ai?prompt=${encodeURIComponent(question)}`), {
    signal,
    timeoutMs: ASSISTANT_TIMEOUT_MS,
  });
  return response.text;
}

export function Ai({ iconSize, tooltipOffset }: HeaderButtonProps) {
  const t = useTranslation();
  const [opened, setOpened] = useState(false);
  const [popoverOpened, setPopoverOpened] = useAtom(popoverOpenedAtom);
  const [question, setQuestion] = useState("");
  const [answer, setAnswer] = useState("");
  const [waiting, setWaiting] = useState(false);
  const [cleared, setCleared] = useState(false);
  const [unreachable, setUnreachable] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  // Closing the dialog, or asking again, cancels the question still waiting: its reply would be
  // dropped or would replace the newer answer, and while it waits it holds a connection of the
  // window to the program.
  const pending = useRef(new AbortController());
  useEffect(() => () => pending.current.abort(), []);
  const cancelWaitingQuestion = () => {
    pending.current.abort();
    pending.current = new AbortController();
    return pending.current.signal;
  };

  useEffect(() => setPopoverOpened(opened), [opened, setPopoverOpened]);

  const close = () => {
    cancelWaitingQuestion();
    setOpened(false);
    setQuestion("");
    setAnswer("");
    setWaiting(false);
    setCleared(false);
    setUnreachable(false);
  };

  const send = () => {
    const signal = cancelWaitingQuestion();
    setWaiting(true);
    setUnreachable(false);
    askAssistant(question, signal)
      .then((text) => {
        if (signal.aborted) return;
        setAnswer(text);
        setCleared(false);
      })
      // No network, a refused connection or no answer in time: the doctor is told, not left waiting.
      .catch(() => {
        if (signal.aborted) return;
        setAnswer("");
        setUnreachable(true);
        setCleared(false);
      })
      .finally(() => {
        if (!signal.aborted) setWaiting(false);
      });
  };

  const clear = () => {
    setQuestion("");
    setCleared(true);
    inputRef.current?.focus();
  };

  return (
    <>
      <Tooltip label={t("tellaroAssistant")} withArrow offset={tooltipOffset} disabled={popoverOpened}>
        <ActionIcon
          size={iconSize}
          variant="dark-gray"
          aria-label={t("tellaroAssistant")}
          data-testid="assistant-button"
          onClick={() => (opened ? close() : setOpened(true))}
        >
          <IconSparkles size={22} />
        </ActionIcon>
      </Tooltip>
      <Modal opened={opened} onClose={close} size="lg" withCloseButton={false} title={t("tellaroAssistant")} data-testid="assistant-dialog">
        <Group wrap="nowrap" gap="xs">
          <TextInput
            ref={inputRef}
            data-autofocus
            className="fg-1"
            variant="unstyled"
            value={question}
            placeholder={t("tellaroAssistantDesc")}
            onChange={(event) => setQuestion(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") send();
            }}
            aria-label={t("tellaroAssistant")}
            data-testid="assistant-question"
          />
          <ActionIcon variant="subtle" color="gray" onClick={clear} aria-label={t("clear")}>
            <IconX size={18} />
          </ActionIcon>
        </Group>
        {!cleared &&
          (waiting ? (
            <Group gap="xs" mt="sm" data-testid="assistant-thinking">
              <Loader type="bars" size="sm" />
              <Text c="gray">Thinking...</Text>
            </Group>
          ) : unreachable ? (
            <Alert mt="sm" color="orange" icon={<IconWifiOff size={18} />} data-testid="assistant-unreachable">
              {t("assistantUnreachable")}
            </Alert>
          ) : (
            answer && (
              <ScrollArea.Autosize mah={400} mt="sm">
                {/* Sanitized through the allow-list: no script or event attribute survives. */}
                <SanitizedHtml html={answer} data-testid="assistant-answer" />
              </ScrollArea.Autosize>
            )
          ))}
      </Modal>
    </>
  );
}
