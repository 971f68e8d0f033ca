// The assistant in the header: the question reaches the online service whole, "Thinking..." shows
// while the answer is awaited, and the answer is shown formatted but sanitized.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { OnlineServices } from "./fakes/online-services.mjs";
import { Session, eventually } from "./support/session.mjs";
import { hangBound, scaled } from "./support/timing.mjs";

// Formatting that must survive, and scripts, event attributes and script links that must not run.
const HOSTILE_ANSWER = `
  <h3>Paracetamol</h3>
  <p>Adults: <strong>500 mg</strong> every <em>6 hours</em>.</p>
  <ul><li>Not above 4 g a day</li></ul>
  <script>window.__quillonHacked = "script";</script>
  <img src="/missing.png" onerror="window.__quillonHacked = 'onerror'">
  <p onclick="window.__quillonHacked = 'onclick'" id="clickable">Press here</p>
  <a href="javascript:window.__quillonHacked = 'link'" id="bad-link">more</a>
  <iframe src="javascript:parent.__quillonHacked = 'frame'"></iframe>`;

describe("the assistant", { timeout: hangBound(180_000) }, () => {
  /** @type {OnlineServices} */ let services;
  /** @type {Session} */ let session;

  before(async () => {
    services = await OnlineServices.start("127.0.0.5");
    session = await Session.start("assistant", { env: services.programEnvironment });
    await session.open("/");
    await session.waitForShell();
  });

  after(async () => {
    await session?.close();
    await services?.close();
  });

  const dialog = () => session.page.getByRole("dialog");
  const question = () => session.page.getByTestId("assistant-question");

  it('shows "Thinking..." until the answer comes, then the answer sanitized, running nothing', async () => {
    let release;
    const answered = new Promise((resolve) => (release = resolve));
    services.assistant = async () => {
      await answered;
      return HOSTILE_ANSWER;
    };

    await session.page.getByTestId("assistant-button").click();
    await dialog().waitFor();
    const asked = "جرعة الباراسيتامول & ibuprofen #2 for a 70 kg adult?";
    await question().fill(asked);
    await question().press("Enter");
    await session.page.getByText("Thinking...", { exact: true }).waitFor();
    await eventually(() => services.requestsTo("/ai").length === 1, "the request to the assistant");
    const request = services.requestsTo("/ai")[0];
    assert.deepEqual([...request.query.keys()], ["prompt"], "one query parameter");
    assert.equal(request.query.get("prompt"), asked, "the question arrives whole");
    assert.equal(request.authorization, undefined, "no credential is sent");

    release();
    const answer = session.page.getByTestId("assistant-answer");
    await answer.waitFor();
    assert.equal(await session.page.getByText("Thinking...", { exact: true }).count(), 0);
    assert.equal(await answer.locator("h3").textContent(), "Paracetamol");
    assert.equal(await answer.locator("strong").textContent(), "500 mg");
    assert.equal(await answer.locator("li").count(), 1);
    const leftovers = await answer.evaluate((element) => ({
      scripts: element.querySelectorAll("script, iframe, img").length,
      eventAttributes: [...element.querySelectorAll("*")].flatMap((node) => node.getAttributeNames()).filter((name) => name.startsWith("on")),
      scriptLinks: [...element.querySelectorAll("a")].filter((link) => /^\s*javascript:/i.test(link.getAttribute("href") ?? "")).length,
    }));
    assert.deepEqual(leftovers, { scripts: 0, eventAttributes: [], scriptLinks: 0 });
    await answer.locator("#clickable, p:has-text('Press here')").first().click();
    await answer.locator("a").first().click().catch(() => undefined);
    await session.page.waitForTimeout(scaled(300));
    assert.equal(await session.page.evaluate(() => window.__quillonHacked), undefined, "nothing in the answer ran");
    await session.screenshot("assistant-answer-en");
  });

  it("opens empty again after closing, with no old answer", async () => {
    await session.page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    await session.page.getByTestId("assistant-button").click();
    await dialog().waitFor();
    assert.equal(await question().inputValue(), "");
    assert.equal(await session.page.getByTestId("assistant-answer").count(), 0);
    assert.deepEqual(session.pageErrors, []);
  });
});
