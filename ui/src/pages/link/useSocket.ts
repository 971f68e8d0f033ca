import { useQueryClient } from "@tanstack/react-query";
import { useAtomValue, useStore } from "jotai";
import { useEffect } from "react";
import { appDataAtom, socketAtom } from "../../atoms";
import { commands } from "../../shell/backend";
import { useTranslation } from "../../i18n";
import { fsPlugin } from "../../plugins/fs";
import { toRfc3339Format } from "../../utils/dates";
import { getFileExt } from "../../utils/files";
import { useNotifications } from "../../utils/hooks";
import { invalidatePapers } from "../../utils/papers";

/** A laboratory's result as the relay delivers it; only these three members are read. */
export type TestsResult = { file?: unknown; connectionId?: unknown; patientId?: unknown };

/** The bytes of a Socket.IO binary attachment, or undefined when the member holds none. */
export function resultBytes(file: unknown): Uint8Array | undefined {
  if (file instanceof ArrayBuffer) return new Uint8Array(file);
  if (ArrayBuffer.isView(file)) return new Uint8Array(file.buffer, file.byteOffset, file.byteLength);
  return undefined;
}

/**
 * Where a received result is stored: the file name is always made here ("paper-<uuid>.<type>"),
 * never taken from the sender. `absolute` is written; `stored` (relative to the application folder)
 * is what the paper record keeps.
 */
export function resultPaths(appDir: string, assetsDir: string, type: string, id: string = crypto.randomUUID()) {
  const name = `paper-${id}.${type}`;
  const absolute = `${assetsDir}/${name}`;
  const prefix = `${appDir}/`;
  return { absolute, stored: assetsDir.startsWith(prefix) ? `${assetsDir.slice(prefix.length)}/${name}` : absolute };
}

/**
 * Stores every laboratory result that reaches this window's relay socket as a paper of its patient,
 * then acknowledges it. Each step waits for the one before; a failing step ends the handling
 * without acknowledgement or notice.
 */
export function useSocket(): void {
  const socket = useAtomValue(socketAtom);
  const store = useStore();
  const queryClient = useQueryClient();
  const notify = useNotifications();
  const t = useTranslation();

  useEffect(() => {
    if (!socket) return;
    const onResult = async (result: TestsResult) => {
      const bytes = resultBytes(result?.file);
      const type = bytes && getFileExt(bytes);
      const { connectionId, patientId } = result ?? {};
      if (!bytes || !type || typeof connectionId !== "string" || typeof patientId !== "string") return;
      const { appDir, assetsDirPath } = store.get(appDataAtom).paths;
      const paths = resultPaths(appDir, assetsDirPath, type);
      await fsPlugin.writeFile(paths.absolute, bytes);
      await commands.papersCreate({
        datetime: toRfc3339Format(new Date()),
        connectionId,
        patientId,
        file: paths.stored,
        tests: [],
        note: "",
      });
      socket.emit("tests-results-ack", connectionId);
      await invalidatePapers(queryClient);
      notify.info(t("paperReceived"));
    };
    const listener = (result: TestsResult) => void onResult(result).catch(() => undefined);
    socket.on("tests-results", listener);
    return () => {
      socket.off("tests-results", listener);
    };
  }, [socket, store, queryClient, notify, t]);
}
