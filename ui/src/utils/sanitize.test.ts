// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { sanitizeHtml } from "./sanitize";

describe("sanitizeHtml", () => {
  it.each([
    ["script element", "<p>a</p><script>window.__ran = 1</script>", "<p>a</p>"],
    ["event attribute", '<img src="x" onerror="window.__ran = 1"><b onclick="x()">b</b>', "<b>b</b>"],
    ["javascript link", '<a href="javascript:alert(1)">l</a>', "<a>l</a>"],
    ["ordinary link loses its address", '<a href="https://example.test/">l</a>', "<a>l</a>"],
    ["frame", '<iframe src="https://example.test/"></iframe><p>t</p>', "<p>t</p>"],
    ["style element", "<style>body{display:none}</style><em>e</em>", "<em>e</em>"],
    ["svg with script", '<svg><script>alert(1)</script></svg><u>u</u>', "<u>u</u>"],
    ["formatting kept", "<h2>T</h2><ul><li><strong>x</strong></li></ul>", "<h2>T</h2><ul><li><strong>x</strong></li></ul>"],
    ["table kept", "<table><tbody><tr><td colspan=\"2\">c</td></tr></tbody></table>", "<table><tbody><tr><td colspan=\"2\">c</td></tr></tbody></table>"],
  ])("%s", (_, html, expected) => {
    expect(sanitizeHtml(html)).toBe(expected);
  });

  // What the rich-text editors write (their alignment buttons) stays; no other declaration does.
  it.each([
    ["editor alignment kept", '<p style="text-align: center">c</p>', '<p style="text-align: center">c</p>'],
    ["heading alignment kept", '<h2 style="text-align: right;">r</h2>', '<h2 style="text-align: right">r</h2>'],
    ["justify kept, the rest of the style dropped", '<p style="color: red; text-align: justify">j</p>', '<p style="text-align: justify">j</p>'],
    ["background picture", '<p style="background-image: url(https://tracker.example.test/p.png)">x</p>', "<p>x</p>"],
    ["picture beside an alignment", '<p style="text-align: left; background: url(https://example.test/a)">x</p>', '<p style="text-align: left">x</p>'],
    ["escaped url", '<p style="background: u\\72l(https://example.test/a)">x</p>', "<p>x</p>"],
    ["url as the alignment", '<p style="text-align: url(https://example.test/a)">x</p>', "<p>x</p>"],
    ["full-window overlay", '<div style="position: fixed; inset: 0; z-index: 9999; background: white">fake</div>', "<div>fake</div>"],
    ["alignment of an unknown value", '<p style="text-align: -webkit-center">x</p>', "<p>x</p>"],
    ["empty style", '<span style="">s</span>', "<span>s</span>"],
  ])("style: %s", (_, html, expected) => {
    const clean = sanitizeHtml(html);
    expect(clean).toBe(expected);
    expect(clean).not.toMatch(/url\(|fixed/i);
  });

  it("runs nothing when the result is placed in the page", () => {
    const host = document.createElement("div");
    host.innerHTML = sanitizeHtml('<img src="x" onerror="window.__ran = 2"><script>window.__ran = 1</script>');
    document.body.append(host);
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
    expect(host.querySelector("script, img")).toBeNull();
  });
});
