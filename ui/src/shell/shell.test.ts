import { describe, expect, it } from "vitest";
import { isLinkActive } from "./Shell";
import { firstConnectionId } from "./useInit";

describe("navigation link activity", () => {
  it.each([
    ["/", "/", true],
    ["/", "/patients", false],
    ["/patients", "/patients", true],
    ["/patients", "/patients/add", true],
    ["/patients", "/patients/edit/7", true],
    ["/patients", "/patients/42", true],
    ["/visits", "/patients", false],
    ["/settings", "/settings", true],
  ])("link %s on %s", (link, path, active) => {
    expect(isLinkActive(link, path)).toBe(active);
  });
});

describe("cloud connection lists", () => {
  it.each([
    ['[{"id":"lab-1"},{"id":"lab-2"}]', "lab-1"],
    ["[]", ""],
    ['[{"name":"no id"}]', ""],
    ['[{"id":5}]', ""],
    ['{"id":"not a list"}', ""],
  ])("%s gives %j", (body, id) => {
    expect(firstConnectionId(body)).toBe(id);
  });

  it("fails on a reply that is not JSON, ending that start-up step", () => {
    expect(() => firstConnectionId("<html>")).toThrow();
  });
});
