export const NAVBAR_WIDTH = 72;
export const ASIDE_WIDTH = 400;
/** The aside narrows on narrow windows so that the page beside it keeps room for its sections. */
export const ASIDE_WIDTHS = { sm: 280, md: 320, lg: ASIDE_WIDTH };
export const HEADER_HEIGHT = 60;
export const FOOTER_HEIGHT = 24;
/** Rows per page of every paged list; also the back end's page size. */
export const PAGE_SIZE = 20;
/** A5 at 96 pixels per inch. */
export const PAPER_A5_PIXELS_WIDTH = 559;
export const PAPER_A5_PIXELS_HEIGHT = 794;
