import { atom, useAtom } from "jotai";
import { useCallback, useEffect, useSyncExternalStore } from "react";

/** The dictation key of the field that receives recognised text; empty when none dictates. */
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
    this.stop();
    const instance = new Class();
    instance.interimResults = true;
    instance.continuous = false;
    instance.onresult = (event) => {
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

export function browserSupportsSpeechRecognition(): boolean {
  return recognitionClass() !== undefined;
}

/** Dictation into the field named by `key`: only the field whose key is active receives text. */
export function useDictation(key: string) {
  const [active, setActive] = useAtom(activeDictAtom);
  const state = useSyncExternalStore(
    (listener) => recogniser.subscribe(listener),
    () => recogniser.snapshot,
  );
  const listening = state.listening && active === key;

  const start = useCallback(() => {
    setActive(key);
    recogniser.start();
  }, [key, setActive]);
  const stop = useCallback(() => {
    recogniser.stop();
  }, []);
  const toggle = useCallback(() => (listening ? stop() : start()), [listening, start, stop]);
  const resetTranscript = useCallback(() => {
    recogniser.transcript = "";
    recogniser.notify();
  }, []);

  // A field that goes away while it listens ends its dictation.
  useEffect(
    () => () => {
      if (recogniser.listening && active === key) recogniser.stop();
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  return {
    start,
    stop,
    toggle,
    listening,
    transcript: active === key ? state.transcript : "",
    resetTranscript,
    browserSupportsSpeechRecognition: browserSupportsSpeechRecognition(),
  };
}

/** For tests: the recogniser's state as the fields read it. */
export const dictationForTests = recogniser;
