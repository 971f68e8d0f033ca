import { useAtomValue, type Atom } from "jotai";
import { useEffect, useRef, useState } from "react";
import { socketAtom } from "../../atoms";
import type { SocketState } from "../../components";

// An exchange the relay has not acknowledged within this time counts as failed.
const ACK_TIMEOUT_MS = 10_000;

/**
 * One relay exchange of a widget (a prescription to the pharmacy, tests to the laboratory) with its
 * send state. Sending does nothing without a linked peer or a connected relay, and nothing while a
 * send waits for its acknowledgement.
 */
export function useRelaySend(event: string, ackEvent: string, connectionIdAtom: Atom<string>) {
  const socket = useAtomValue(socketAtom);
  const connectionId = useAtomValue(connectionIdAtom);
  const [state, setState] = useState<SocketState>("PendingSent");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!socket) return;
    const onAck = () => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      setState("Succeed");
    };
    socket.on(ackEvent, onAck);
    return () => {
      socket.off(ackEvent, onAck);
    };
  }, [socket, ackEvent]);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const send = (payload: (connectionId: string) => unknown) => {
    if (state === "Loading" || !connectionId || !socket?.connected) return;
    setState("Loading");
    socket.emit(event, payload(connectionId));
    timer.current = setTimeout(() => {
      timer.current = null;
      setState("Failed");
    }, ACK_TIMEOUT_MS);
  };

  return { state, send };
}
