import { Stack, type StackProps } from "@mantine/core";
import type { ReactNode, Ref } from "react";

/** One piece of a printed page's content that is never cut between two pages (a medication's row, a paragraph). */
export type PrintBlock = {
  /** Changes whenever what the block shows changes, so that the pages are laid out again. */
  key: string;
} & ({ node: ReactNode } | { html: string });

/** What a print page prints: its blocks in order, and the box that holds a page's share of them. */
export type PrintFlow = {
  blocks: PrintBlock[];
  frame: StackProps & { "data-testid"?: string; dir?: string };
};

/** Content that is one block: what holds it never breaks. */
export function oneBlock(key: string, node: ReactNode): PrintFlow {
  return { blocks: [{ key, node }], frame: { gap: 0 } };
}

/** `blocks` (a page's share of the flow, or all of it) in the flow's frame. */
export function PrintFlowView({ flow, blocks = flow.blocks, frameRef }: { flow: PrintFlow; blocks?: PrintBlock[]; frameRef?: Ref<HTMLDivElement> }) {
  return (
    <Stack {...flow.frame} ref={frameRef} className={["print-flow", flow.frame.className].filter(Boolean).join(" ")}>
      {blocks.map((block) =>
        "html" in block ? (
          <div key={block.key} className="print-block" dangerouslySetInnerHTML={{ __html: block.html }} />
        ) : (
          <div key={block.key} className="print-block">
            {block.node}
          </div>
        ),
      )}
    </Stack>
  );
}

/** The blocks' spans inside their frame, as laid out: what `paginate` packs. */
export function measureBlocks(frame: HTMLElement): { spans: { top: number; bottom: number }[]; edges: number } {
  const box = frame.getBoundingClientRect();
  const style = getComputedStyle(frame);
  const spans = [...frame.children].map((child) => {
    const rect = child.getBoundingClientRect();
    return { top: rect.top - box.top, bottom: rect.bottom - box.top };
  });
  return { spans, edges: parseFloat(style.paddingTop) + parseFloat(style.paddingBottom) || 0 };
}
