import "@mantine/tiptap/styles.css";
import { RichTextEditor } from "@mantine/tiptap";
import Highlight from "@tiptap/extension-highlight";
import TextAlign from "@tiptap/extension-text-align";
import { useEditor as useTiptapEditor, type Editor } from "@tiptap/react";
import StarterKit from "@tiptap/starter-kit";
import type { ReactElement } from "react";
import { sanitizeHtml } from "../utils/sanitize";

/**
 * The rich-text editor of the report and instruction forms with its toolbar. Callers read
 * `editor.getHTML()` when they save; an empty document reads "<p></p>". The editing area takes the
 * focus once, when it is created (a focus trap would take it back at every render of the form, out
 * of the field the doctor is typing in), and Tab pressed inside it stays there.
 */
export function useEditor(content?: string | null): [Editor | null, ReactElement] {
  const editor = useTiptapEditor({
    // What the editor takes in passes the display's sanitizer, whose links keep no address; with no
    // link of its own either, a link can neither be opened from the editor nor saved by it.
    extensions: [StarterKit.configure({ link: false }), Highlight, TextAlign.configure({ types: ["heading", "paragraph"] })],
    content: sanitizeHtml(content ?? ""),
    autofocus: true,
    editorProps: { handleKeyDown: (_, event) => event.key === "Tab", transformPastedHTML: sanitizeHtml },
  });
  const element = (
    <RichTextEditor editor={editor} styles={{ control: { margin: 0 } }}>
      <RichTextEditor.Toolbar style={{ justifyContent: "center" }}>
        <RichTextEditor.ControlsGroup>
          <RichTextEditor.Bold />
          <RichTextEditor.Italic />
          <RichTextEditor.Underline />
          <RichTextEditor.Strikethrough />
          <RichTextEditor.Highlight />
        </RichTextEditor.ControlsGroup>
        <RichTextEditor.ControlsGroup>
          <RichTextEditor.H1 />
          <RichTextEditor.H2 />
          <RichTextEditor.H3 />
        </RichTextEditor.ControlsGroup>
        <RichTextEditor.ControlsGroup>
          <RichTextEditor.Blockquote />
          <RichTextEditor.Hr />
          <RichTextEditor.BulletList />
          <RichTextEditor.OrderedList />
        </RichTextEditor.ControlsGroup>
        <RichTextEditor.ControlsGroup>
          <RichTextEditor.AlignLeft />
          <RichTextEditor.AlignCenter />
          <RichTextEditor.AlignRight />
        </RichTextEditor.ControlsGroup>
      </RichTextEditor.Toolbar>
      <RichTextEditor.Content />
    </RichTextEditor>
  );
  return [editor, element];
}
