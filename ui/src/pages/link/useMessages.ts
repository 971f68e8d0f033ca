import { useLocalStorage } from "@mantine/hooks";
import { useCallback, useMemo } from "react";

export type ChatEntryType = "Sent" | "Received";
/** One stored chat entry; `datetime` is ISO 8601 UTC text with milliseconds. */
export type ChatEntry = { id: string; datetime: string; type: ChatEntryType; value: string };
export type ChatMessage = Omit<ChatEntry, "type">;
export type MessageGroup = { type: ChatEntryType; messages: ChatMessage[] };

function isEntry(value: unknown): value is ChatEntry {
  if (!value || typeof value !== "object") return false;
  const entry = value as Record<string, unknown>;
  return (
    typeof entry.id === "string" &&
    typeof entry.datetime === "string" &&
    typeof entry.value === "string" &&
    (entry.type === "Sent" || entry.type === "Received")
  );
}

/** The stored history as read: anything but an array of entries counts as empty. */
export function readEntries(stored: unknown): ChatEntry[] {
  return Array.isArray(stored) ? stored.filter(isEntry) : [];
}

/** Consecutive entries of one type form one group. */
export function groupMessages(entries: ChatEntry[]): MessageGroup[] {
  const groups: MessageGroup[] = [];
  for (const { type, ...message } of entries) {
    const last = groups.at(-1);
    if (last && last.type === type) last.messages.push(message);
    else groups.push({ type, messages: [message] });
  }
  return groups;
}

/** A new entry stamped now. */
export function chatEntry(type: ChatEntryType, value: string): ChatEntry {
  return { id: crypto.randomUUID(), datetime: new Date().toISOString(), type, value };
}

/**
 * The chat history kept in local storage under "messages": shared by every window of the program
 * (a change in one reaches the others) and kept across restarts.
 */
export function useMessages() {
  const [stored, setStored] = useLocalStorage<unknown>({ key: "messages", defaultValue: [], getInitialValueInEffect: false });
  const messages = useMemo(() => groupMessages(readEntries(stored)), [stored]);
  const append = useCallback((entry: ChatEntry) => setStored((current: unknown) => [...readEntries(current), entry]), [setStored]);
  // A failed send takes back its own entry, even when another arrived after it.
  const remove = useCallback((id: string) => setStored((current: unknown) => readEntries(current).filter((entry) => entry.id !== id)), [setStored]);
  const clear = useCallback(() => setStored([]), [setStored]);
  return { messages, append, remove, clear };
}
