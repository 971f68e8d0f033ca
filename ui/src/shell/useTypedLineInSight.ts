import { useEffect } from "react";

/** The nearest box around `node` that scrolls up and down and has something to scroll. */
function scrollingBox(node: HTMLElement): HTMLElement | null {
  for (let box = node.parentElement; box; box = box.parentElement) {
    const { overflowY } = getComputedStyle(box);
    if ((overflowY === "auto" || overflowY === "scroll") && box.scrollHeight > box.clientHeight) return box;
  }
  return null;
}

/**
 * Scrolls the box around `field` so that the field's end is in sight, when the caret is there. A
 * field that grows with its text grows after the browser has brought the caret into view, so the
 * new last line would otherwise land just past the box's bottom.
 */
export function bringFieldEndIntoView(field: HTMLTextAreaElement) {
  if (document.activeElement !== field || field.selectionEnd !== field.value.length) return;
  const box = scrollingBox(field);
  if (!box) return;
  const hidden = field.getBoundingClientRect().bottom - box.getBoundingClientRect().bottom;
  if (hidden > 0) box.scrollTop += Math.ceil(hidden);
}

/** While the doctor types at the end of a text area, its last line stays in sight above the status bar. */
export function useTypedLineInSight() {
  useEffect(() => {
    const onInput = (event: Event) => {
      const field = event.target;
      // Once the field has its new height: the frame's layout, before it is drawn.
      if (field instanceof HTMLTextAreaElement) requestAnimationFrame(() => bringFieldEndIntoView(field));
    };
    document.addEventListener("input", onInput);
    return () => document.removeEventListener("input", onInput);
  }, []);
}
