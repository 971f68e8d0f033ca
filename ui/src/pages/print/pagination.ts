/** Where a block of the flow lies, in pixels from the top of the box that holds the flow. */
export type BlockSpan = { top: number; bottom: number };

/** How much shorter a sheet is on paper than on screen (print.css): content must fit without it. */
export const PAPER_SHORTFALL = 5;

/** What the pages can hold: the first page's room (it carries the header) and every later page's. */
export type PageRoom = { first: number; rest: number };

/**
 * The index of the first block of each page: as many whole blocks as fit each page in turn, a page
 * holding the flow's padding (`edges`, above and below) around its blocks. A block taller than a
 * page's room gets a page of its own. No block: one page.
 */
export function paginate(blocks: readonly BlockSpan[], room: PageRoom, edges: number): number[] {
  const starts = [0];
  let start = 0;
  for (let index = 1; index < blocks.length; index += 1) {
    const limit = starts.length === 1 ? room.first : room.rest;
    // Pixels to spare: on paper the sheet is a few pixels shorter than on screen.
    if (blocks[index].bottom - blocks[start].top + edges > limit - PAPER_SHORTFALL) {
      starts.push(index);
      start = index;
    }
  }
  return starts;
}

/** The blocks of each page, cut out of `blocks` at `starts`. */
export function pagesOf<T>(blocks: readonly T[], starts: readonly number[]): T[][] {
  return starts.map((start, page) => blocks.slice(start, starts[page + 1] ?? blocks.length));
}
