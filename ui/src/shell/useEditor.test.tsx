// @vitest-environment jsdom
import { act, cleanup, fireEvent, waitFor } from "@testing-library/react";
import type { Editor } from "@tiptap/react";
import { afterEach, describe, expect, it } from "vitest";
import { renderWithProviders } from "../test/render";
import { sanitizeHtml } from "../utils/sanitize";
import { useEditor } from "./useEditor";

afterEach(cleanup);

function Form({ content, onEditor }: { content?: string; onEditor: (editor: Editor | null) => void }) {
  const [editor, element] = useEditor(content);
  onEditor(editor);
  return element;
}

describe("useEditor", () => {
  it("reads an empty document as <p></p> and keeps given content", async () => {
    let empty: Editor | null = null;
    let filled: Editor | null = null;
    await act(async () => {
      renderWithProviders(
        <>
          <Form onEditor={(e) => (empty = e)} />
          <Form content="<h2>Diet</h2><p>Low <mark>salt</mark></p>" onEditor={(e) => (filled = e)} />
        </>,
      );
    });
    expect(empty!.getHTML()).toBe("<p></p>");
    expect(filled!.getHTML()).toBe("<h2>Diet</h2><p>Low <mark>salt</mark></p>");
    expect(document.querySelectorAll(".mantine-RichTextEditor-toolbar")).toHaveLength(2);
  });

  it("takes the focus once it is shown, and keeps it when Tab is pressed inside", async () => {
    const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
    Element.prototype.getClientRects ??= noRects;
    Range.prototype.getClientRects ??= noRects;
    Range.prototype.getBoundingClientRect ??= () => new DOMRect();
    await act(async () => {
      renderWithProviders(<Form onEditor={() => undefined} />);
    });
    const area = document.querySelector(".ProseMirror") as HTMLElement;
    await waitFor(() => expect(document.activeElement).toBe(area));
    const tab = fireEvent.keyDown(area, { key: "Tab", code: "Tab" });
    expect(tab).toBe(false);
    expect(document.activeElement).toBe(area);
  });

  // The display drops every link's address; the editor keeps no link either, so what it saves
  // reads as the display shows it and nothing in it can take the window away when clicked.
  it.each([
    ["an http link", '<p>See <a href="http://leaflets.example.test/diet">the diet leaflet</a> daily.</p>'],
    ["an https link opened in a new window", '<p>See <a href="https://example.test/" target="_blank">the diet leaflet</a> daily.</p>'],
    ["a script link", '<p>See <a href="javascript:alert(1)">the diet leaflet</a> daily.</p>'],
  ])("loads and saves %s as its text alone", async (_, stored) => {
    let editor: Editor | null = null;
    await act(async () => {
      renderWithProviders(<Form content={stored} onEditor={(e) => (editor = e)} />);
    });
    const saved = editor!.getHTML();
    expect(saved).toBe("<p>See the diet leaflet daily.</p>");
    expect(sanitizeHtml(stored).replace(/<\/?a>/g, "")).toBe(saved);
    expect(document.querySelector(".ProseMirror a")).toBeNull();
    // Nor does a pasted link come in (the test's document has no clipboard events of its own).
    (globalThis as { ClipboardEvent?: unknown }).ClipboardEvent ??= class extends Event {};
    await act(async () => {
      editor!.view.pasteHTML('<p><a href="http://example.test/">pasted</a></p>');
    });
    expect(editor!.getHTML()).toMatch(/pasted/);
    expect(editor!.getHTML()).not.toMatch(/<a|href/);
  });
});
