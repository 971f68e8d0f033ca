// Where typed words stand on screen, to tell whether a text reads in the order it was typed.
import assert from "node:assert/strict";

/** The words of a typed line and its full stops, in the order typed (commas are left out). */
export const wordsOf = (line) => line.match(/[^\s.,،]+|\./g);

/**
 * Runs in the page: the boxes of `tokens` inside `root`, each found in the text after the one
 * before it: what the reader sees where, to tell the order in which the words are laid out. In a
 * text field, whose text has no nodes to measure, a token stands where the caret lands inside it
 * (a one-letter token: on it or beside it); a token that is not drawn is null. Each box
 * carries the content box (`frame`) of what holds its text: its element, or the field.
 */
export function tokenBoxes(root, tokens) {
  const contentBox = (node) => {
    const box = node.getBoundingClientRect();
    const style = getComputedStyle(node);
    return {
      left: box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft),
      right: box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight),
      top: box.top + parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop),
      bottom: box.bottom - parseFloat(style.borderBottomWidth) - parseFloat(style.paddingBottom),
    };
  };
  if (root instanceof HTMLTextAreaElement || root instanceof HTMLInputElement) {
    let from = 0;
    const ranges = tokens.map((token) => {
      const at = root.value.indexOf(token, from);
      if (at < 0) return null;
      from = at + token.length;
      return token.length > 1 ? [at + 1, at + token.length - 1] : [at, at + 1];
    });
    // Only what is in the window can be pointed at.
    root.scrollIntoView({ block: "center" });
    // Inside the text's own box: above its first line or beside its lines the caret goes to an end.
    const frame = contentBox(root);
    const hits = ranges.map(() => []);
    for (let y = frame.top + 1; y < frame.bottom; y += 2) {
      for (let x = frame.left + 1; x < frame.right; x += 1) {
        const caret = document.caretPositionFromPoint(x, y);
        if (caret?.offsetNode !== root) continue;
        ranges.forEach((range, index) => {
          if (range && caret.offset >= range[0] && caret.offset <= range[1]) hits[index].push({ x, y, offset: caret.offset });
        });
      }
    }
    return tokens.map((token, index) => {
      // The rows of the token's own line: below the last line the caret goes to the text's end.
      const rows = new Set(hits[index].filter((point) => point.offset === ranges[index][0]).map((point) => point.y));
      const points = hits[index].filter((point) => rows.has(point.y));
      if (points.length === 0) return null;
      const xs = points.map((point) => point.x);
      const middle = points.reduce((sum, point) => sum + point.y, 0) / points.length;
      return { token, left: Math.min(...xs), right: Math.max(...xs), top: middle - 1, bottom: middle + 1, frame };
    });
  }
  // Only the text drawn: a library's inline <style> holds generated names that may contain a token.
  const drawn = (node) => (node.parentElement.checkVisibility() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT);
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, drawn);
  const nodes = [];
  let text = "";
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    nodes.push({ node, start: text.length });
    text += node.data;
  }
  let from = 0;
  return tokens.map((token) => {
    const at = text.indexOf(token, from);
    if (at < 0) return null;
    from = at + token.length;
    const holder = nodes.findLast((entry) => entry.start <= at);
    const range = document.createRange();
    range.setStart(holder.node, at - holder.start);
    range.setEnd(holder.node, at - holder.start + token.length);
    const { left, right, top, bottom } = range.getBoundingClientRect();
    return { token, left, right, top, bottom, frame: contentBox(holder.node.parentElement) };
  });
}

/** Asserts that the `boxes` of a line's tokens (in the order typed) sit on one line in the reading order of `direction`. */
function assertInOrder(boxes, tokens, direction, what) {
  boxes.forEach((box, index) => assert.ok(box, `${what}: "${tokens[index]}" is not on the page`));
  for (let index = 1; index < boxes.length; index += 1) {
    const [before, after] = [boxes[index - 1], boxes[index]];
    assert.ok(Math.abs(before.top - after.top) < 4, `${what}: "${before.token}" and "${after.token}" are on different lines (${JSON.stringify(boxes)})`);
    const inOrder = direction === "ltr" ? after.left >= before.right - 1 : after.right <= before.left + 1;
    assert.ok(inOrder, `${what}: "${after.token}" should follow "${before.token}" ${direction === "ltr" ? "to the right" : "to the left"} (${JSON.stringify(boxes)})`);
  }
}

/** Asserts that `tokens` (in the order typed) sit on one line in the reading order of `direction`. */
export async function assertReads(locator, tokens, direction, what) {
  const boxes = await locator.evaluate(tokenBoxes, tokens);
  assertInOrder(boxes, tokens, direction, what);
  return boxes;
}

/**
 * Asserts that each of the typed `lines` shown in `locator` reads in the order of `direction`,
 * and starts at that direction's side of the text's box (an English line at the left, an Arabic
 * one at the right), whatever the direction of the box around it.
 */
export async function assertLinesRead(locator, lines, direction, what) {
  const tokens = lines.map(wordsOf);
  const boxes = await locator.evaluate(tokenBoxes, tokens.flat());
  let at = 0;
  for (const [index, line] of tokens.entries()) {
    const own = boxes.slice(at, at + line.length);
    at += line.length;
    assertInOrder(own, line, direction, `${what} line ${index + 1}`);
    const { frame } = own[0];
    const start = direction === "ltr" ? own[0].left - frame.left : frame.right - own[0].right;
    // A line set in the other direction starts at the far side of its box, a text's width away.
    assert.ok(start >= -1 && start < 24, `${what} line ${index + 1}: starts ${Math.round(start)} px from its side of ${JSON.stringify(frame)}`);
  }
}
