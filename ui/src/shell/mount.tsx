import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Core } from "./Core";

/** Renders the interface into the page's root element. */
export function mount(root: HTMLElement): void {
  createRoot(root).render(
    <StrictMode>
      <Core />
    </StrictMode>,
  );
}
