import { getSpacing, Stack, type MantineSpacing, type StackProps } from "@mantine/core";
import type { ReactNode, Ref } from "react";

/** One piece of a printed page's content that is never cut between two pages (a medication's row, a paragraph). */
export type PrintBlock = {
  /** Changes whenever what the block shows changes, so that the pages are laid out again. */
  key: string;
  /** The room above the block when another block precedes it on its sheet (the frame's gap when not given). */
  space?: MantineSpacing;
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
      {blocks.map((block, index) => {
        // A block's own room above it replaces the frame's gap; the first block of a sheet has none.
        const style = index > 0 && block.space !== undefined ? { marginTop: `calc(${getSpacing(block.space)} - var(--stack-gap))` } : undefined;
        return "html" in block ? (
          <div key={block.key} className="print-block" style={style} dangerouslySetInnerHTML={{ __html: block.html }} />
        ) : (
          <div key={block.key} className="print-block" style={style}>
            {block.node}
          </div>
        );
      })}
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
