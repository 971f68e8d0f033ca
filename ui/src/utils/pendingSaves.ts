/**
 * Values typed into the page and not yet handed to the back end. A widget that holds one registers
 * the function that sends it; when the doctor stops working on the page (the page is hidden or
 * unloaded, or the desktop window closes) every one of them is sent.
 */

/** Starts sending the held value, or returns nothing when there is nothing to send. */
export type PendingSave = () => Promise<unknown> | undefined;

const saves = new Set<PendingSave>();

/** Registers `save`; the returned function forgets it again. */
export function registerPendingSave(save: PendingSave): () => void {
  saves.add(save);
  return () => {
    saves.delete(save);
  };
}

/**
 * Sends every held value. The sends start before this returns (synchronously), so that a caller
 * can mark them as made while the page goes away; resolves with the failures once all have ended.
 */
export function finishPendingSaves(): Promise<unknown[]> {
  const sending: Promise<unknown>[] = [];
  for (const save of saves) {
    try {
      const sent = save();
      if (sent) sending.push(sent);
    } catch (error) {
      sending.push(Promise.reject(error));
    }
  }
  return Promise.allSettled(sending).then((results) =>
    results.flatMap((result) => (result.status === "rejected" ? [result.reason] : [])),
  );
}

/** Whether two held values are the same (values are JSON data: texts, numbers, lists, records). */
export function sameValue(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}
