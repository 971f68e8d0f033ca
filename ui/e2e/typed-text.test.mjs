// What the doctor and the reception typed reads on screen as it was typed, in both interface
// languages: an English text left to right and an Arabic one right to left, line by line, each line
// from its own side, whatever the direction around it. Checked where earlier visits are read (the
// visit history and an earlier visit opened in the consultation), in the chat and on an operation's
// card, with a figure at a line's start and a full stop at its end, which move first when a line is
// laid out in the other direction.
import { randomUUID } from "node:crypto";
import { after, before, describe, it } from "node:test";
import { ok, openVisit, patientRecord } from "./support/clinic.mjs";
import { assertLinesRead } from "./support/reading.mjs";
import { Session, eventually, navigate } from "./support/session.mjs";
import { scaled } from "./support/timing.mjs";
import { textsIn } from "./support/texts.mjs";

const LOCALES = ["en", "ar"];

const TYPED = {
  en: {
    direction: "ltr",
    diagnosis: "Acute bronchitis",
    diagnosesNote: ["500 mg amoxicillin three times daily for 7 days", "Take it with water after food."],
    prescriptionNote: ["Stop if a rash appears.", "Review in 2 weeks"],
    examinationNote: ["Wheeze on both sides.", "No fever today"],
    presentIllHistory: ["3 days of cough and fever.", "Worse at night"],
    medication: { name: "Amoxicillin capsules", frequency: "Every 8 hours", note: "With meals" },
    chat: "2 patients are waiting.",
    summary: ["45 minutes without trouble.", "Drain out on day 2"],
    surgery: "Appendectomy",
  },
  ar: {
    direction: "rtl",
    diagnosis: "التهاب القصبات الحاد",
    diagnosesNote: ["500 ملغ باراسيتامول ثلاث مرات يوميا لمدة 7 أيام", "اشرب الماء بكثرة."],
    prescriptionNote: ["أوقف الدواء عند ظهور طفح.", "مراجعة بعد أسبوعين"],
    examinationNote: ["أزيز في الجهتين.", "لا حمى اليوم"],
    presentIllHistory: ["3 أيام من السعال والحمى.", "يشتد في الليل"],
    medication: { name: "شراب السعال", frequency: "كل 8 ساعات", note: "مع الطعام" },
    chat: "3 مرضى في الانتظار.",
    summary: ["45 دقيقة دون مشاكل.", "إزالة الأنبوب في اليوم 2"],
    surgery: "استئصال الزائدة",
  },
};
const SCRIPTS = Object.keys(TYPED);

/** The text of typed lines as the doctor stored it. */
const stored = (lines) => lines.join("\n");

describe("typed text reads as typed on screen, in both directions", () => {
  /** @type {Session} */ let session;
  const patient = patientRecord({ fullName: "Layla Hassan", gender: "Female", address: "12 Cedar Street." });
  const visits = {};
  const operations = {};

  before(async () => {
    session = await Session.start("typed-text");
    const settings = (await session.invoke("get_settings")).body;
    await ok(session, "set_settings", { data: { ...settings, showComplaints: true, showExamination: true } });
    await ok(session, "patients_create", { data: patient, openSession: false });
    // One finished visit typed in each script, the English one first (numbered 1), then today's visit.
    for (const script of SCRIPTS) {
      const typed = TYPED[script];
      const id = await openVisit(session, patient.id, 0);
      await ok(session, "visits_set_diagnoses", { id, diagnosesNames: [typed.diagnosis] });
      await ok(session, "visits_set_diagnoses_note", { id, diagnosesNote: stored(typed.diagnosesNote) });
      await ok(session, "visits_set_prescription_note", { id, prescriptionNote: stored(typed.prescriptionNote) });
      await ok(session, "visits_set_examination_note", { id, note: stored(typed.examinationNote) });
      await ok(session, "visits_set_present_ill_history", { id, presentIllHistory: stored(typed.presentIllHistory) });
      await ok(session, "visits_set_medications", { id, medications: [{ id: randomUUID(), ...typed.medication }] });
      await ok(session, "visits_close_session", { id });
      visits[script] = id;
      operations[script] = randomUUID();
      await ok(session, "operations_create", {
        data: {
          id: operations[script],
          patientId: patient.id,
          surgeryName: typed.surgery,
          hospitalName: "",
          assistant: "",
          anesthetist: "",
          anesthesia: "",
          summary: stored(typed.summary),
          price: 0,
          profit: 0,
          datetime: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
          createdAt: "",
          status: "Scheduled",
        },
      });
    }
    visits.current = await openVisit(session, patient.id, 0);
  });

  after(async () => {
    await session?.close();
  });

  for (const locale of LOCALES) {
    describe(`under the ${locale === "ar" ? "Arabic" : "English"} interface`, () => {
      before(async () => {
        await ok(session, "set_locale", { locale });
        await session.open("/");
        await session.page.reload();
        await session.waitForShell();
        await eventually(async () => (await session.page.evaluate(() => document.documentElement.dir)) === (locale === "ar" ? "rtl" : "ltr"), "the direction");
      });

      it("shows each earlier visit's diagnoses note and prescription note in the visit history as typed", async () => {
        const { page } = session;
        await navigate(page, `/patients/${patient.id}`);
        for (const script of SCRIPTS) {
          const typed = TYPED[script];
          const item = page.getByTestId("history-visit").filter({ hasText: typed.diagnosis });
          await item.locator(".mantine-Accordion-control").click();
          const card = item.getByTestId("prescription");
          await card.waitFor();
          await assertLinesRead(card, [...typed.diagnosesNote, ...typed.prescriptionNote], typed.direction, `${locale} interface, ${script} notes in the history`);
        }
        await session.screenshot(`typed-text-history-${locale}`);
      });

      it("shows an earlier visit's notes as typed when the consultation opens it", async () => {
        const { page } = session;
        await navigate(page, "/");
        const shown = (id) => page.locator(`[data-testid="workspace"][data-visit="${id}"]`);
        await shown(visits.current).waitFor();
        for (const [index, script] of SCRIPTS.entries()) {
          const typed = TYPED[script];
          // A reload of the active session, which the page may still be making, brings the current
          // visit back: the visit is chosen again until its notes have been read.
          await eventually(async () => {
            await page.getByTestId("previous-visit").filter({ hasText: String(index + 1) }).click();
            await shown(visits[script]).waitFor({ timeout: scaled(2_000) });
            for (const [field, lines] of [
              ["present-ill-history", typed.presentIllHistory],
              ["examination-note", typed.examinationNote],
              ["diagnoses-note", typed.diagnosesNote],
            ]) {
              await assertLinesRead(shown(visits[script]).getByTestId(field), lines, typed.direction, `${locale} interface, ${script} ${field} of an earlier visit`);
            }
            return true;
          }, `the ${script} visit's notes read as typed`, 60_000);
          await session.screenshot(`typed-text-earlier-visit-${locale}-${script}`);
        }
        // The address typed in English reads as typed in the aside.
        await assertLinesRead(page.getByTestId("patient-info"), [patient.address], "ltr", `${locale} interface, the patient's address`);
        await page.getByTestId("current-visit").click();
      });

      it("shows each line of a chat message from reception as typed", async () => {
        const { page } = session;
        // A message that mixes the scripts, each way round.
        const messages = [SCRIPTS, [...SCRIPTS].reverse()].map((order) => order.map((script) => TYPED[script].chat));
        for (const message of messages) await session.emit("message-received-event", stored(message));
        await page.locator('[data-testid="chat-unread-count"]:not([data-count="0"])').waitFor({ state: "attached" });
        await page.getByRole("button", { name: textsIn(locale)("chat"), exact: true }).click();
        const bubbles = page.getByTestId("chat-drawer").getByTestId("chat-message");
        await eventually(async () => (await bubbles.last().textContent())?.startsWith(messages.at(-1)[0]), "the messages in the chat");
        const count = await bubbles.count();
        for (const [index, lines] of messages.entries()) {
          const bubble = bubbles.nth(count - messages.length + index);
          for (const script of SCRIPTS) {
            await assertLinesRead(bubble, [TYPED[script].chat], TYPED[script].direction, `${locale} interface, the ${script} line of "${lines.join(" / ")}"`);
          }
        }
        await page.keyboard.press("Escape");
        await page.getByTestId("chat-drawer").waitFor({ state: "hidden" });
      });

      it("shows an operation's summary as typed", async () => {
        const { page } = session;
        for (const script of SCRIPTS) {
          const typed = TYPED[script];
          await navigate(page, `/operations/${operations[script]}`);
          const card = page.getByTestId("operation-card").filter({ hasText: typed.surgery });
          await card.waitFor();
          // The summary is the card's last part.
          await assertLinesRead(card.locator(":scope > :last-child"), typed.summary, typed.direction, `${locale} interface, ${script} operation summary`);
        }
      });
    });
  }
});
