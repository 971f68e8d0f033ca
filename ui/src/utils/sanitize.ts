import DOMPurify from "dompurify";

// What formatted answers and reports may hold; everything else (scripts, styles, frames, forms,
// event attributes, links that would navigate the window away) is dropped.
const ALLOWED_TAGS = [
  "p", "br", "hr", "div", "span",
  "h1", "h2", "h3", "h4", "h5", "h6",
  "strong", "b", "em", "i", "u", "s", "strike", "mark", "sub", "sup", "small",
  "ul", "ol", "li", "dl", "dt", "dd",
  "blockquote", "code", "pre",
  "table", "thead", "tbody", "tfoot", "tr", "th", "td", "caption",
  "a",
];
const ALLOWED_ATTR = ["colspan", "rowspan", "dir", "style"];

// The one style the editors write (their alignment buttons); any other declaration could load
// an address (url(...)) or lay a box over the whole window.
const ALIGNMENTS = new Set(["left", "right", "center", "justify", "start", "end"]);

const purifier = DOMPurify();
// Without a DOM (tests of plain modules) there is nothing to sanitize with, nor to hook.
purifier.addHook?.("afterSanitizeAttributes", (node) => {
  const element = node as Element & Partial<ElementCSSInlineStyle>;
  if (typeof element.hasAttribute !== "function" || !element.hasAttribute("style")) return;
  // The browser's own parser reads the declarations, so no spelling trick gets another one through.
  const align = element.style?.getPropertyValue("text-align").trim().toLowerCase() ?? "";
  if (ALIGNMENTS.has(align)) element.setAttribute("style", `text-align: ${align}`);
  else element.removeAttribute("style");
});

/** HTML from outside (an assistant answer, a report) reduced to an allow-list of formatting. */
export function sanitizeHtml(html: string): string {
  return purifier.sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
  });
}
