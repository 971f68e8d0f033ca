import { ActionIcon, Box, Drawer, Group, Indicator, ScrollArea, Stack, Text, TextInput } from "@mantine/core";
import { IconArrowDown, IconSend, IconTrash } from "@tabler/icons-react";
import dayjs from "dayjs";
import { useAtom, useAtomValue } from "jotai";
import { useCallback, useEffect, useRef, useState } from "react";
import { appDataAtom, chatOpenedAtom } from "../../atoms";
import { isMainWindow } from "../../plugins/windows";
import { commands, events } from "../../shell/backend";
import { TypedText } from "../../components";
import { useTranslation } from "../../i18n";
import { ASIDE_WIDTH, useModals, useNotifications } from "../../utils";
import { chatEntry, useMessages, type MessageGroup } from "./useMessages";

// Within this many pixels of the end the view counts as at the bottom.
const BOTTOM_MARGIN = 200;

/** Whether the view is within the margin of its end; a view that cannot be measured counts as at the bottom. */
export function isAtBottom(view: { scrollHeight: number; clientHeight: number; scrollTop: number } | null): boolean {
  if (!view || !view.scrollHeight || !view.clientHeight) return true;
  return view.scrollHeight - view.clientHeight - BOTTOM_MARGIN <= view.scrollTop;
}

function Bubbles({ group }: { group: MessageGroup }) {
  const sent = group.type === "Sent";
  return (
    <Stack gap={4} align={sent ? "flex-end" : "flex-start"} data-testid="chat-group" data-type={group.type}>
      {group.messages.map((message) => (
        <Box
          key={message.id}
          maw="20rem"
          px="sm"
          py={6}
          bg={sent ? "var(--mantine-primary-color-filled)" : "gray.1"}
          c={sent ? "white" : "gray.8"}
          style={{ borderRadius: 12 }}
          data-testid="chat-message"
        >
          {/* Texts from the secretary station are shown as text, never as markup. */}
          <TypedText text={message.value} size="sm" style={{ overflowWrap: "anywhere" }} data-testid="chat-text" />
          <Text size="xs" opacity={0.7} ta="end">
            {dayjs(message.datetime).format("h:mm a")}
          </Text>
        </Box>
      ))}
    </Stack>
  );
}

/** The chat drawer with the secretary station; mounted once per window and listening while closed. */
export function Chat() {
  const t = useTranslation();
  const notify = useNotifications();
  const modals = useModals();
  const [opened, setOpened] = useAtom(chatOpenedAtom);
  const { connStatus } = useAtomValue(appDataAtom);
  const { messages, append, remove, clear } = useMessages();
  const [text, setText] = useState("");
  const [unread, setUnread] = useState(0);
  const [atBottom, setAtBottom] = useState(true);
  const viewport = useRef<HTMLDivElement>(null);

  const scrollToBottom = useCallback(() => {
    const view = viewport.current;
    view?.scrollTo({ top: view.scrollHeight, behavior: "smooth" });
  }, []);

  useEffect(() => {
    if (!opened) return;
    const timer = setTimeout(scrollToBottom, 100);
    return () => clearTimeout(timer);
  }, [opened, scrollToBottom]);

  useEffect(() => {
    const sound = new Audio("/notification.mp3");
    const subscription = events.messageReceivedEvent.listen(({ payload }) => {
      append(chatEntry("Received", payload));
      if (opened && atBottom) {
        setTimeout(scrollToBottom, 100);
        return;
      }
      setUnread((count) => count + 1);
      // Every window keeps the history; the sound is the main window's alone, heard once.
      if (!opened && isMainWindow()) {
        sound.pause();
        sound.play().catch(() => undefined);
      }
    });
    return () => {
      subscription.then((unlisten) => unlisten()).catch(() => undefined);
    };
  }, [opened, atBottom, scrollToBottom, append]);

  const onScroll = () => {
    const bottom = isAtBottom(viewport.current);
    setAtBottom(bottom);
    if (bottom) setUnread(0);
  };

  const send = async () => {
    if (text === "") return;
    const entry = chatEntry("Sent", text);
    append(entry);
    setText("");
    setTimeout(scrollToBottom, 50);
    try {
      await commands.sendMessage(entry.value);
    } catch {
      notify.error(t("sendMessageFailed"));
      remove(entry.id);
    }
  };

  const clearChat = () =>
    modals.confirm(() => {
      commands.clearChat().catch(() => undefined);
      clear();
    });

  const disabled = connStatus === "Disconnected";
  return (
    <>
      <span hidden data-testid="chat-unread-count" data-count={unread} />
      <Drawer
      opened={opened}
      onClose={() => setOpened(false)}
      position="right"
      size={ASIDE_WIDTH}
      padding={0}
      withCloseButton={false}
      styles={{ body: { height: "100%" } }}
    >
      <Stack h="100vh" gap={0} data-testid="chat-drawer">
        <Group justify="space-between" p="sm" style={{ borderBottom: "1px solid var(--mantine-color-gray-3)" }}>
          <Text fw={600}>{t("chat")}</Text>
          <ActionIcon color="gray" variant="subtle" size="lg" aria-label={t("delete")} onClick={clearChat} data-testid="chat-clear">
            <IconTrash size={20} />
          </ActionIcon>
        </Group>
        <Box pos="relative" className="fg-1" mih={0} style={{ flex: 1 }}>
          <ScrollArea h="100%" viewportRef={viewport} onScrollPositionChange={onScroll}>
            <Stack gap="md" p="sm">
              {messages.map((group) => (
                <Bubbles key={group.messages[0].id} group={group} />
              ))}
            </Stack>
          </ScrollArea>
          {!atBottom && (
            <Indicator disabled={unread === 0} pos="absolute" bottom={12} right={12} offset={4} data-testid="chat-unread" data-unread={unread}>
              <ActionIcon radius="xl" size="lg" variant="default" aria-label="scroll to bottom" onClick={scrollToBottom}>
                <IconArrowDown size={18} />
              </ActionIcon>
            </Indicator>
          )}
        </Box>
        <Box p="sm">
          <TextInput
            size="lg"
            data-autofocus
            placeholder={t("chatMessage")}
            dir="auto"
            value={text}
            disabled={disabled}
            onChange={(event) => setText(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") void send();
            }}
            rightSection={
              <ActionIcon variant="subtle" disabled={disabled} aria-label="send" onClick={() => void send()} data-testid="chat-send">
                <IconSend size={18} />
              </ActionIcon>
            }
            data-testid="chat-input"
          />
        </Box>
      </Stack>
    </Drawer>
    </>
  );
}
