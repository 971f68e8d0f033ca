// @vitest-environment jsdom
import { act, cleanup, fireEvent, waitFor } from "@testing-library/react";
import type { Editor } from "@tiptap/react";
import { afterEach, describe, expect, it } from "vitest";
import { renderWithProviders } from "../test/render";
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
});
