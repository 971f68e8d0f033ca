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

/** HTML from outside (an assistant answer, a report) reduced to an allow-list of formatting. */
export function sanitizeHtml(html: string): string {
  return DOMPurify.sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
  });
}
