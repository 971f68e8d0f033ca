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

  it("runs nothing when the result is placed in the page", () => {
    const host = document.createElement("div");
    host.innerHTML = sanitizeHtml('<img src="x" onerror="window.__ran = 2"><script>window.__ran = 1</script>');
    document.body.append(host);
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
    expect(host.querySelector("script, img")).toBeNull();
  });
});
