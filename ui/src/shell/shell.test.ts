import { QueryObserver } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke } from "../ipc";
import { createQueryCache } from "./QueryCacheProvider";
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

describe("the query cache's retries", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it.each([
    ["a command's refusal (400)", () => Promise.resolve(new Response(JSON.stringify("Not a zip archive"), { status: 400 })), 1],
    ["an unknown command (404)", () => Promise.resolve(new Response(JSON.stringify("Command x not found"), { status: 404 })), 1],
    ["an unreachable back end", () => Promise.reject(new TypeError("Failed to fetch")), 4],
    ["a failing server (500)", () => Promise.resolve(new Response(JSON.stringify("busy"), { status: 500 })), 4],
  ])("after %s calls %i time(s) in all", async (_, answer, calls) => {
    vi.useFakeTimers();
    const fetched = vi.spyOn(globalThis, "fetch").mockImplementation(answer);
    const observer = new QueryObserver(createQueryCache(), { queryKey: ["call"], queryFn: () => invoke("call") });
    const unsubscribe = observer.subscribe(() => undefined);
    // Longer than the three waits of 1, 2 and 4 s together.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(observer.getCurrentResult().status).toBe("error");
    expect(fetched).toHaveBeenCalledTimes(calls);
    unsubscribe();
  });
});
