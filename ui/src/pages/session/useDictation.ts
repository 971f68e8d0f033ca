import { atom, useAtom } from "jotai";
import { useCallback, useEffect, useId, useRef, useSyncExternalStore } from "react";

/**
 * The field that receives recognised text (its own id, not its dictation key: the fields of every
 * visit share the keys); empty when none dictates.
 */
export const activeDictAtom = atom("");

type RecognitionResult = { isFinal: boolean; 0: { transcript: string } };
type RecognitionEvent = { results: ArrayLike<RecognitionResult> };
type Recognition = {
  interimResults: boolean;
  continuous: boolean;
  onresult: ((event: RecognitionEvent) => void) | null;
  onend: (() => void) | null;
  start: () => void;
  stop: () => void;
};
type RecognitionClass = new () => Recognition;

function recognitionClass(): RecognitionClass | undefined {
  const scope = globalThis as unknown as { SpeechRecognition?: RecognitionClass; webkitSpeechRecognition?: RecognitionClass };
  return scope.SpeechRecognition ?? scope.webkitSpeechRecognition;
}

/** The one recogniser of the window, shared by every field, with its state for React to read. */
const recogniser = {
  instance: null as Recognition | null,
  listening: false,
  transcript: "",
  listeners: new Set<() => void>(),
  snapshot: { listening: false, transcript: "" },
  notify() {
    this.snapshot = { listening: this.listening, transcript: this.transcript };
    for (const listener of this.listeners) listener();
  },
  subscribe(listener: () => void) {
    recogniser.listeners.add(listener);
    return () => recogniser.listeners.delete(listener);
  },
  start() {
    const Class = recognitionClass();
    if (!Class) return;
    stopWhenThePageGoes();
    this.stop();
    const instance = new Class();
    instance.interimResults = true;
    instance.continuous = false;
    instance.onresult = (event) => {
      // Words of a dictation that was stopped are dropped, not written into whatever field is active now.
      if (this.instance !== instance) return;
      let text = "";
      for (let i = 0; i < event.results.length; i++) text += event.results[i][0].transcript;
      this.transcript = text;
      this.notify();
    };
    instance.onend = () => {
      if (this.instance !== instance) return;
      this.instance = null;
      this.listening = false;
      this.notify();
    };
    this.instance = instance;
    this.transcript = "";
    this.listening = true;
    this.notify();
    try {
      instance.start();
    } catch {
      this.instance = null;
      this.listening = false;
      this.notify();
    }
  },
  stop() {
    const instance = this.instance;
    this.instance = null;
    if (instance) {
      try {
        instance.stop();
      } catch {
        // Already ended.
      }
    }
    if (this.listening) {
      this.listening = false;
      this.notify();
    }
  },
};

let pageWatched = false;

/** A dictation ends when the page is hidden or unloaded: nobody is there to see where it writes. */
function stopWhenThePageGoes() {
  if (pageWatched || typeof document === "undefined") return;
  pageWatched = true;
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") recogniser.stop();
  });
  window.addEventListener("pagehide", () => recogniser.stop());
}

export function browserSupportsSpeechRecognition(): boolean {
  return recognitionClass() !== undefined;
}

/**
 * Dictation into one field: only the field that started the dictation receives text, and the
 * dictation ends when that field goes away (another visit or route replaces it).
 */
export function useDictation(key: string) {
  const owner = `${key}:${useId()}`;
  const [active, setActive] = useAtom(activeDictAtom);
  const state = useSyncExternalStore(
    (listener) => recogniser.subscribe(listener),
    () => recogniser.snapshot,
  );
  const mine = active === owner;
  const listening = state.listening && mine;

  const start = useCallback(() => {
    setActive(owner);
    recogniser.start();
  }, [owner, setActive]);
  const stop = useCallback(() => {
    recogniser.stop();
  }, []);
  const toggle = useCallback(() => (listening ? stop() : start()), [listening, start, stop]);
  const resetTranscript = useCallback(() => {
    recogniser.transcript = "";
    recogniser.notify();
  }, []);

  // Read when the field goes away: whether the dictation running then is this field's.
  const mineRef = useRef(mine);
  mineRef.current = mine;
  useEffect(
    () => () => {
      if (mineRef.current) {
        recogniser.stop();
        setActive((current) => (current === owner ? "" : current));
      }
    },
    [owner, setActive],
  );

  return {
    start,
    stop,
    toggle,
    listening,
    transcript: mine ? state.transcript : "",
    resetTranscript,
    browserSupportsSpeechRecognition: browserSupportsSpeechRecognition(),
  };
}

/** For tests: the recogniser's state as the fields read it. */
export const dictationForTests = recogniser;
