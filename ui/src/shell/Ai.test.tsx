// @vitest-environment jsdom
import { cleanup, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Provider } from "jotai";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as backend from "../test/fakeBackend";
import { renderWithProviders } from "../test/render";
import { emptyStationSettings, setStationSettings } from "../utils/station";

vi.mock("./backend", () => import("../test/fakeBackend"));

const { Ai, ASSISTANT_TIMEOUT_MS } = await import("./Ai");

let requested: string[] = [];
let body: () => Promise<string> | string = () => "";

beforeEach(() => {
  backend.reset();
  requested = [];
  setStationSettings({ ...emptyStationSettings, cloudUrl: "https://cloud.test" });
  backend.replies.set("plugin:http|fetch", (args) => {
    requested.push((args.clientConfig as { url: string }).url);
    return 1;
  });
  backend.replies.set("plugin:http|fetch_send", () => ({ status: 500, statusText: "", url: "", headers: [], rid: 2 }));
  backend.replies.set("plugin:http|fetch_read_body", () => body());
});
afterEach(cleanup);

function openAssistant() {
  renderWithProviders(
    <Provider>
      <Ai iconSize={42} tooltipOffset={12} />
    </Provider>,
  );
  return userEvent.click(screen.getByTestId("assistant-button"));
}

describe("the assistant", () => {
  it("sends the whole question as one query parameter and shows the answer sanitized", async () => {
    body = () => '<p>Take <b>rest</b></p><script>window.__ran = 1</script><img src="x" onerror="window.__ran = 2">';
    await openAssistant();
    await userEvent.type(screen.getByTestId("assistant-question"), "fever & cough #2 حمى{Enter}");
    const answer = await screen.findByTestId("assistant-answer");
    expect(requested).toEqual([`https://cloud.test/ai?prompt=${encodeURIComponent("fever & cough #2 حمى")}`]);
    expect(answer.innerHTML).toBe("<p>Take <b>rest</b></p>");
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
  });

  it.each([
    ["en", "The assistant could not be reached. Check the internet connection and try again."],
    ["ar", "تعذّر الوصول إلى المساعد. تحقّق من الاتصال بالإنترنت ثم حاول مجدداً."],
  ])("says in %s that the assistant cannot be reached when the connection is refused", async (locale, text) => {
    backend.replies.set("plugin:http|fetch_send", () => Promise.reject("connection refused"));
    renderWithProviders(
      <Provider>
        <Ai iconSize={42} tooltipOffset={12} />
      </Provider>,
      locale,
    );
    await userEvent.click(screen.getByTestId("assistant-button"));
    await userEvent.type(screen.getByTestId("assistant-question"), "dose{Enter}");
    expect((await screen.findByTestId("assistant-unreachable")).textContent).toBe(text);
    expect(screen.queryByTestId("assistant-thinking")).toBeNull();
    expect(screen.queryByTestId("assistant-answer")).toBeNull();
  });

  it("shows Thinking... while waiting, and after the time-out says that the assistant cannot be reached", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      backend.replies.set("plugin:http|fetch_send", () => new Promise(() => undefined));
      backend.replies.set("plugin:http|fetch_cancel", () => null);
      await openAssistant();
      await userEvent.type(screen.getByTestId("assistant-question"), "dose{Enter}");
      expect((await screen.findByTestId("assistant-thinking")).textContent).toBe("Thinking...");
      await vi.advanceTimersByTimeAsync(ASSISTANT_TIMEOUT_MS - 1000);
      expect(screen.queryByTestId("assistant-unreachable")).toBeNull();
      await vi.advanceTimersByTimeAsync(1000);
      expect(await screen.findByTestId("assistant-unreachable")).toBeTruthy();
      expect(screen.queryByTestId("assistant-thinking")).toBeNull();
      expect(backend.calls.filter((call) => call.name === "plugin:http|fetch_cancel")).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("starts empty after closing and opening again", async () => {
    body = () => "<p>old answer</p>";
    await openAssistant();
    await userEvent.type(screen.getByTestId("assistant-question"), "q{Enter}");
    await screen.findByTestId("assistant-answer");
    await userEvent.keyboard("{Escape}");
    await userEvent.click(screen.getByTestId("assistant-button"));
    expect((screen.getByTestId("assistant-question") as HTMLInputElement).value).toBe("");
    expect(screen.queryByTestId("assistant-answer")).toBeNull();
  });

  it("cancels a question still waiting when the dialog closes", async () => {
    backend.replies.set("plugin:http|fetch_send", () => new Promise(() => undefined));
    backend.replies.set("plugin:http|fetch_cancel", () => null);
    await openAssistant();
    await userEvent.type(screen.getByTestId("assistant-question"), "dose{Enter}");
    await screen.findByTestId("assistant-thinking");
    expect(backend.calls.some((call) => call.name === "plugin:http|fetch_cancel")).toBe(false);
    await userEvent.keyboard("{Escape}");
    await vi.waitFor(() =>
      expect(backend.calls.filter((call) => call.name === "plugin:http|fetch_cancel")).toEqual([
        { name: "plugin:http|fetch_cancel", args: { rid: 1 } },
      ]),
    );
  });

  it("cancels the question still waiting when another is asked, so only the newer answer shows", async () => {
    const replies: Array<(text: string) => void> = [];
    body = () => new Promise<string>((resolve) => replies.push(resolve));
    backend.replies.set("plugin:http|fetch_cancel", () => null);
    let rid = 0;
    backend.replies.set("plugin:http|fetch", (args) => {
      requested.push((args.clientConfig as { url: string }).url);
      return ++rid;
    });
    await openAssistant();
    const field = screen.getByTestId("assistant-question");
    await userEvent.type(field, "first{Enter}");
    await vi.waitFor(() => expect(replies).toHaveLength(1));
    await userEvent.clear(field);
    await userEvent.type(field, "second{Enter}");
    await vi.waitFor(() => expect(replies).toHaveLength(2));
    expect(backend.calls.filter((call) => call.name === "plugin:http|fetch_cancel").map((call) => call.args)).toEqual([
      { rid: 1 },
    ]);
    replies[1]("<p>second answer</p>");
    expect((await screen.findByTestId("assistant-answer")).textContent).toBe("second answer");
    replies[0]("<p>first answer</p>");
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.getByTestId("assistant-answer").textContent).toBe("second answer");
  });
});
