// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import dayjs from "dayjs";
import { useRef, useState } from "react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { activeSessionAtom, appDataAtom, initialAppData, pendingAppointmentsAtom } from "../../atoms";
import type { ActiveSession, Session, Visit } from "../../bindings";
import * as backend from "../../test/fakeBackend";
import { renderPage } from "../../test/providers";
import { toRfc3339Format } from "../../utils/dates";
import {
  cardQueries,
  changeDisplay,
  comparedUnitKey,
  complaintsFromNames,
  givenName,
  inlinePreviousVisits,
  numberVisits,
  periodPages,
  shownNumber,
  visitsPageBounds,
  vitalText,
} from "./sessionLogic";

vi.mock("../../ipc", async () => {
  const fake = await import("../../test/fakeBackend");
  return { ...fake, once: fake.listen };
});

const { VitalButton } = await import("./VitalSigns");
const { PriceView } = await import("./PriceView");
const { ComplaintsView } = await import("./ListWidgets");
const { prescriptionItems, withPrescriptionAdded } = await import("./PrescriptionView");
const { Microphone } = await import("./Microphone");
const { PreviousVisits } = await import("./PreviousVisits");
const { TodayVisitsPanel } = await import("./TodayVisits");
const { dictationForTests } = await import("./useDictation");
const { finishSavesAsPageLeaves } = await import("../../shell/usePageAwaySaves");

beforeEach(() => backend.reset());
afterEach(cleanup);

describe("numbers of the session", () => {
  it.each([
    ["", 0, ""],
    [72, 72, "72"],
    ["12.5", 12.5, "12.5"],
    [Number.NaN, 0, "NaN"],
  ] as const)("edited %j shows %j and is sent as %j", (edited, shown, sent) => {
    expect(shownNumber(edited)).toBe(shown);
    if (!Number.isNaN(edited)) expect(vitalText(edited)).toBe(sent);
  });

  it("stores every complaint with a duration of 0 days, in the picker's order", () => {
    expect(complaintsFromNames(["Cough", "Fever"])).toEqual([
      { name: "Cough", durationValue: 0, durationType: "Days" },
      { name: "Fever", durationValue: 0, durationType: "Days" },
    ]);
  });

  it("numbers earlier visits from the oldest", () => {
    const visits = ["h", "g", "f", "e", "d", "c", "b", "a"].map((id) => ({ id }));
    expect(numberVisits(visits).map(({ visit, number }) => `${number}${visit.id}`)).toEqual(["1a", "2b", "3c", "4d", "5e", "6f", "7g", "8h"]);
  });

  // Buttons are 34 px wide, the menu button 34 px and a 10 px gap; once the width is measured the
  // current visit's button always shows, and before that only the menu.
  it.each([
    { total: 8, width: 0, expected: { inline: 0, menu: true, current: false } },
    { total: 7, width: 0, expected: { inline: 0, menu: true, current: false } },
    { total: 0, width: 0, expected: { inline: 0, menu: false, current: false } },
    { total: 7, width: 400, expected: { inline: 7, menu: false, current: true } },
    { total: 8, width: 400, expected: { inline: 7, menu: true, current: true } },
    { total: 7, width: 271, expected: { inline: 5, menu: true, current: true } },
    { total: 3, width: 202, expected: { inline: 3, menu: false, current: true } },
    { total: 8, width: 202, expected: { inline: 3, menu: true, current: true } },
    { total: 8, width: 60, expected: { inline: 0, menu: true, current: true } },
    { total: 0, width: 30, expected: { inline: 0, menu: false, current: true } },
  ])("shows $expected.inline of $total earlier visits inline in $width px", ({ total, width, expected }) => {
    expect(inlinePreviousVisits(total, width)).toEqual(expected);
  });
});

describe("dates of the visits and finance pages", () => {
  it("asks for the list up to the next day's start and for the totals up to one second before", () => {
    const bounds = visitsPageBounds("2025-03-10", "2025-03-10");
    expect(bounds.list).toEqual({ from: toRfc3339Format(dayjs("2025-03-10")), to: toRfc3339Format(dayjs("2025-03-11")) });
    expect(bounds.totals.to).toBe(toRfc3339Format(dayjs("2025-03-10T23:59:59")));
  });

  it("lists only the periods that have ended, newest first, in pages of ten", () => {
    const now = dayjs("2025-03-10T12:00:00");
    const years = periodPages("2023-05-10T08:00:00+00:00", "years", now);
    expect(years.flat().map((period) => period.key)).toEqual(["2024", "2023"]);
    const months = periodPages("2023-05-10T08:00:00+00:00", "months", now);
    expect(months.map((page) => page.length)).toEqual([10, 10, 2]);
    expect(months[0][0].key).toBe("2025 Feb");
    expect(months[2][1].key).toBe("2023 May");
    expect(months[0][0].comparedTo).toEqual({ from: toRfc3339Format(dayjs("2025-01-01")), to: toRfc3339Format(dayjs("2025-02-01")) });
    const weeks = periodPages("2023-05-10T08:00:00", "weeks", now).flat();
    // Weeks begin on Sunday: the oldest is the one of Sunday 7 May 2023.
    expect(weeks.at(-1)?.key).toBe("2023 May 07");
    expect(weeks.every((week) => dayjs(week.duration.from!).day() === 0)).toBe(true);
  });

  it.each([[""], ["not a date"]])("has no period without an oldest visit (%j)", (oldest) => {
    expect(periodPages(oldest, "months")).toEqual([]);
  });

  it("builds the cards as rolling windows ending now", () => {
    const now = dayjs("2025-03-10T12:30:45.678");
    const cards = cardQueries(now);
    expect(cards.map((card) => card.key)).toEqual(["years", "months", "weeks"]);
    expect(cards[1].duration).toEqual({ from: toRfc3339Format(dayjs("2025-02-10T12:30:45")), to: toRfc3339Format(dayjs("2025-03-10T12:30:45")) });
    for (const card of cards) expect(card.comparedTo.to).toBe(card.duration.from);
    expect(cards.map((card) => comparedUnitKey(card.key))).toEqual(["year", "month", "week"]);
  });

  it.each([
    [null, null],
    [50, { text: "50%", color: "green.6", direction: "up" }],
    [-12.345, { text: "12.3%", color: "red.6", direction: "down" }],
    [0, { text: "0%", color: "gray.6", direction: "flat" }],
  ] as const)("shows the change %j as %j", (increase, shown) => {
    expect(changeDisplay(increase)).toEqual(shown);
  });
});

describe("a value that the back end refuses", () => {
  it("is told with its reason and the stored value comes back; the next good value is kept", async () => {
    let refuse = true;
    backend.replies.set("visits_set_vital_sign", () => {
      if (refuse) throw "invalid value for heart rate";
      return null;
    });
    renderPage(<VitalButton label="Heart rate" field="heart_rate" sessionId="v1" leftSection={null} initialValue={70} />);
    await userEvent.click(screen.getByTestId("vital-heart_rate"));
    const input = within(await screen.findByRole("dialog")).getByRole("textbox") as HTMLInputElement;
    await userEvent.clear(input);
    await userEvent.type(input, "95{Enter}");
    await screen.findByText(/invalid value for heart rate/);
    // The editor stays open on the value that is stored.
    await waitFor(() => expect(input.value).toBe("70"));
    expect(screen.getByRole("dialog")).toBeTruthy();

    refuse = false;
    await userEvent.clear(input);
    await userEvent.type(input, "96{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByTestId("vital-heart_rate").textContent).toBe("96");
    expect(backend.calls.filter((call) => call.name === "visits_set_vital_sign").map((call) => call.args)).toEqual([
      { id: "v1", field: "heart_rate", value: "95" },
      { id: "v1", field: "heart_rate", value: "96" },
    ]);
  });

  it("a cleared price sends no number, is refused, and the price shown stays the stored one", async () => {
    backend.replies.set("visits_set_price", (args) => {
      if (typeof args.price !== "number" || Number.isNaN(args.price)) throw "invalid type: null, expected u32";
      return null;
    });
    const session = { id: "v1", price: 15000 } as Session;
    renderPage(<PriceView session={session} iconSize={38} />);
    await userEvent.click(screen.getByTestId("price-button"));
    const input = await screen.findByTestId("price-input");
    await userEvent.clear(input);
    fireEvent.blur(input);
    await screen.findByText(/expected u32/);
    await waitFor(() => expect(screen.getByTestId("price-button").dataset.price).toBe("15000"));
  });
});

function session(fields: Partial<Session>): Session {
  return {
    id: "v1",
    complaints: [],
    presentIllHistory: "",
    ...fields,
  } as Session;
}

describe("the list widgets", () => {
  it("stores the complaints when the picker lets go, and a name taken away at once", async () => {
    backend.replies.set("complaints_list_all", () => [{ id: "c1", name: "Cough" }]);
    backend.replies.set("complaints_create", () => null);
    backend.replies.set("visits_set_complaints", () => null);
    renderPage(<ComplaintsView session={session({ complaints: [{ name: "Fever", durationValue: 3, durationType: "Weeks" }] })} locked={false} />);
    const field = screen.getByTestId("complaints-section").querySelector("input")!;
    await userEvent.click(field);
    await userEvent.type(field, "Head,ache{Enter}");
    expect(backend.calls.some((call) => call.name === "visits_set_complaints")).toBe(false);
    fireEvent.blur(field);
    await waitFor(() =>
      expect(backend.calls.filter((call) => call.name === "visits_set_complaints").at(-1)?.args.visitsComplaints).toEqual(complaintsFromNames(["Fever", "Headache"])),
    );
    expect(backend.calls.find((call) => call.name === "complaints_create")?.args.data).toMatchObject({ name: "Headache" });

    const saves = backend.calls.filter((call) => call.name === "visits_set_complaints").length;
    await userEvent.click(screen.getByTestId("complaints-section").querySelector(".mantine-Pill-remove")!);
    await waitFor(() => expect(backend.calls.filter((call) => call.name === "visits_set_complaints").length).toBe(saves + 1));
    expect(backend.calls.at(-1)?.args.visitsComplaints).toEqual(complaintsFromNames(["Headache"]));
  });
});

/** A text field with its dictation button, as the session's note fields hold one. */
function DictatedField({ dictationKey, initial }: { dictationKey: string; initial: string }) {
  const [value, setValue] = useState(initial);
  return (
    <div>
      <input data-testid={`field-${dictationKey}`} value={value} onChange={(event) => setValue(event.currentTarget.value)} />
      <Microphone value={value} onChange={setValue} dictationKey={dictationKey} />
    </div>
  );
}

describe("dictation", () => {
  class FakeRecognition {
    static latest: FakeRecognition | null = null;
    interimResults = false;
    continuous = false;
    onresult: ((event: unknown) => void) | null = null;
    onend: (() => void) | null = null;
    start() {
      FakeRecognition.latest = this;
    }
    stop() {
      this.onend?.();
    }
    say(text: string) {
      this.onresult?.({ results: [{ isFinal: false, 0: { transcript: text } }] });
    }
  }

  beforeEach(() => {
    (globalThis as unknown as { webkitSpeechRecognition: unknown }).webkitSpeechRecognition = FakeRecognition;
  });
  afterEach(() => {
    dictationForTests.stop();
    delete (globalThis as unknown as { webkitSpeechRecognition?: unknown }).webkitSpeechRecognition;
  });

  it("writes what is recognised after the field's text and a blank, into the dictating field only", async () => {
    renderPage(
      <>
        <DictatedField dictationKey="complaints-note" initial="Cough" />
        <DictatedField dictationKey="diagnoses-note" initial="" />
      </>,
    );
    await userEvent.click(screen.getByTestId("microphone-complaints-note"));
    expect(screen.getByTestId("microphone-complaints-note").dataset.listening).toBe("true");
    act(() => FakeRecognition.latest!.say("since monday"));
    expect((screen.getByTestId("field-complaints-note") as HTMLInputElement).value).toBe("Cough since monday");
    expect((screen.getByTestId("field-diagnoses-note") as HTMLInputElement).value).toBe("");

    // Dictation moves to the other field: it starts from its own (empty) text with one blank.
    await userEvent.click(screen.getByTestId("microphone-diagnoses-note"));
    act(() => FakeRecognition.latest!.say("otitis"));
    expect((screen.getByTestId("field-diagnoses-note") as HTMLInputElement).value).toBe(" otitis");
    expect((screen.getByTestId("field-complaints-note") as HTMLInputElement).value).toBe("Cough since monday");

    // A second click ends it and keeps what was dictated.
    await userEvent.click(screen.getByTestId("microphone-diagnoses-note"));
    expect(screen.getByTestId("microphone-diagnoses-note").dataset.listening).toBe("false");
    expect((screen.getByTestId("field-diagnoses-note") as HTMLInputElement).value).toBe(" otitis");
  });

  it("belongs to the field and visit it started in: replacing them ends it, later words are dropped", async () => {
    function Visit({ id }: { id: string }) {
      return <DictatedField key={id} dictationKey="complaints-note" initial={id === "v1" ? "Cough" : "Earlier text"} />;
    }
    function Switch() {
      const [id, setId] = useState("v1");
      return (
        <>
          <button data-testid="open-v2" onClick={() => setId("v2")} />
          <Visit key={id} id={id} />
        </>
      );
    }
    renderPage(<Switch />);
    await userEvent.click(screen.getByTestId("microphone-complaints-note"));
    const recognition = FakeRecognition.latest!;
    act(() => recognition.say("since monday"));
    expect((screen.getByTestId("field-complaints-note") as HTMLInputElement).value).toBe("Cough since monday");
    fireEvent.click(screen.getByTestId("open-v2"));
    expect(dictationForTests.listening).toBe(false);
    act(() => recognition.say("since monday with fever"));
    expect((screen.getByTestId("field-complaints-note") as HTMLInputElement).value).toBe("Earlier text");
    expect(screen.getByTestId("microphone-complaints-note").dataset.listening).toBe("false");
  });

  it("ends when the doctor leaves its field", async () => {
    function Field() {
      const [value, setValue] = useState("");
      const ref = useRef<HTMLInputElement>(null);
      return (
        <>
          <input ref={ref} data-testid="note" value={value} onChange={(event) => setValue(event.currentTarget.value)} />
          <Microphone value={value} onChange={setValue} dictationKey="diagnoses-note" fieldRef={ref} />
          <input data-testid="elsewhere" />
        </>
      );
    }
    renderPage(<Field />);
    await userEvent.click(screen.getByTestId("microphone-diagnoses-note"));
    expect(document.activeElement).toBe(screen.getByTestId("note"));
    expect(dictationForTests.listening).toBe(true);
    await userEvent.click(screen.getByTestId("elsewhere"));
    expect(dictationForTests.listening).toBe(false);
  });

  it("is not offered where the browser has no speech recognition", () => {
    delete (globalThis as unknown as { webkitSpeechRecognition?: unknown }).webkitSpeechRecognition;
    renderPage(<DictatedField dictationKey="tests-note" initial="" />);
    expect((screen.getByTestId("microphone-tests-note") as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("previous visits in the header", () => {
  const visit = (n: number) => ({ id: `visit-${n}`, datetime: `2024-03-0${Math.min(n, 9)}T09:00:00+00:00` }) as Visit;
  const active = (count: number): ActiveSession =>
    ({
      patient: { id: "p1", fullName: "Maya" },
      session: { id: "current" },
      // Newest first, as the back end answers.
      visits: Array.from({ length: count }, (_, i) => visit(count - i)),
    }) as unknown as ActiveSession;

  const renderAt = (width: number, count: number) => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ width } as DOMRect);
    const { store } = renderPage(
      <MemoryRouter>
        <PreviousVisits />
      </MemoryRouter>,
    );
    act(() => store.set(activeSessionAtom, active(count)));
  };

  it.each([
    [7, ["1", "2", "3", "4", "5", "6", "7"], false],
    [8, ["2", "3", "4", "5", "6", "7", "8"], true],
  ])("%i earlier visits: the buttons %j, a menu of all: %s", (count, numbers, menu) => {
    renderAt(400, count);
    expect(screen.getAllByTestId("previous-visit").map((button) => button.textContent)).toEqual(numbers);
    expect(screen.queryByLabelText("All previous visits") !== null).toBe(menu);
    // The current visit is the one selected.
    expect(screen.getByTestId("current-visit").dataset.selected).toBe("true");
  });

  it("draws the menu alone while its width is not known, so that no button lies over the session's controls", () => {
    renderAt(0, 7);
    expect(screen.queryAllByTestId("previous-visit")).toEqual([]);
    expect(screen.queryByTestId("current-visit")).toBeNull();
    expect(screen.getByLabelText("All previous visits")).toBeTruthy();
  });
});

describe("the open patient in the header", () => {
  it.each([
    ["Omar Khalid Al-Hashimi", "Omar", "Khalid Al-Hashimi"],
    ["  Layla   Hassan \n", "Layla", "Hassan"],
    ["ليلى حسن العبيدي", "ليلى", "حسن العبيدي"],
    ["Cher", "Cher", ""],
    ["عبد الرحمن محمد الجبوري", "عبد الرحمن", "محمد الجبوري"],
    ["عبد الله", "عبد الله", ""],
    ["عبدالله حسن", "عبدالله", "حسن"],
    ["Abd al-Rahman Saleh", "Abd al-Rahman", "Saleh"],
    ["Abd al Rahman Saleh", "Abd al Rahman", "Saleh"],
    ["abdul Karim Hadi", "abdul Karim", "Hadi"],
    ["Abdullah Omar", "Abdullah", "Omar"],
    ["Abd", "Abd", ""],
    ["", "", ""],
  ])("reads %j as the given name %j and the rest %j", (fullName, given, rest) => {
    expect(givenName(fullName)).toEqual({ given, rest });
  });
});

describe("today's board", () => {
  const visitMini = (id: string, price: number) => ({
    id,
    patientId: `p-${id}`,
    status: "Finished",
    price,
    datetime: "2025-03-10T09:00:00+00:00",
    patientFullName: `Patient ${id}`,
    patientBirthDate: "1990-01-01",
    patientGender: "Female",
    patientPhoneNumber: "",
  });
  const appointment = { id: "a1", price: 5000, patient: { fullName: "Waiting patient", birthDate: "1980-01-01", gender: "Male" } };

  it.each([
    ["Disconnected", 0],
    ["NoNetwork", 0],
    ["Connected", 1],
    ["Incompatible", 1],
  ])("counts pending appointments only while the station is linked (%s)", async (connStatus, pending) => {
    backend.replies.set("visits_today_visits", () => ({ finished: [], paused: [] }));
    const { store } = renderPage(
      <MemoryRouter>
        <TodayVisitsPanel />
      </MemoryRouter>,
    );
    act(() => {
      store.set(appDataAtom, { ...initialAppData, connStatus: connStatus as never });
      store.set(pendingAppointmentsAtom, [appointment] as never);
    });
    await screen.findByText(`Pending (${pending})`);
    if (pending === 1) await screen.findByText("Waiting patient");
    else await screen.findByText("No visit here");
    expect(screen.queryByText("Waiting patient") !== null).toBe(pending === 1);
  });

  it("adds the finished visits' prices, a free visit showing Free and adding nothing", async () => {
    backend.replies.set("visits_today_visits", () => ({ finished: [visitMini("f1", 25000), visitMini("f2", 0)], paused: [visitMini("p1", 100)] }));
    renderPage(
      <MemoryRouter>
        <TodayVisitsPanel readOnly />
      </MemoryRouter>,
    );
    await userEvent.click(await screen.findByText("Finished (2)"));
    expect(screen.getByTestId("today-amount").textContent).toBe((25000).toLocaleString());
    expect(screen.getByText("Free")).toBeTruthy();
    // Read-only: no row can be opened.
    expect(screen.queryByTestId("today-visit-play")).toBeNull();
    expect(backend.calls.find((call) => call.name === "visits_today_visits")?.args.datetime).toEqual({
      from: toRfc3339Format(dayjs().startOf("day")),
      to: toRfc3339Format(dayjs().startOf("day").add(1, "day")),
    });
  });
});

describe("prescription rows", () => {
  const premade = [
    { id: "l1", name: "Amoxicillin", frequency: "Every 8 hours", note: "" },
    { id: "l2", name: "Paracetamol", frequency: "When needed", note: "after food" },
  ];

  it("adding a prescription drops the unnamed rows, appends its lines and one blank row; twice gives both copies", () => {
    const start = [
      { id: "r1", name: "Ibuprofen", frequency: "", note: "", ready: true },
      { id: "r2", name: "", frequency: "Daily", note: "", ready: false },
    ];
    const once = withPrescriptionAdded(start, premade);
    const twice = withPrescriptionAdded(once, premade);
    expect(twice.map((row) => [row.name, row.ready])).toEqual([
      ["Ibuprofen", true],
      ["Amoxicillin", true],
      ["Paracetamol", true],
      ["Amoxicillin", true],
      ["Paracetamol", true],
      ["", false],
    ]);
    // Every row keeps a key of its own.
    expect(new Set(twice.map((row) => row.id)).size).toBe(twice.length);
    expect(prescriptionItems(twice).map((item) => Object.keys(item).sort())).toEqual(Array(5).fill(["frequency", "id", "name", "note"]));
    expect(prescriptionItems([{ id: "b", name: "", frequency: "x", note: "", ready: false }])).toEqual([]);
  });
});

/** The workspace of one visit at a time; the button replaces it with the next visit's. */
function VisitSwitcher({ visits }: { visits: Session[] }) {
  const [index, setIndex] = useState(0);
  const shown = visits[index];
  return (
    <>
      <button data-testid="next-visit" onClick={() => setIndex((i) => i + 1)} />
      <ComplaintsView key={shown.id} session={shown} locked={false} />
    </>
  );
}

describe("what was typed and not yet stored", () => {
  const historyCalls = () => backend.calls.filter((call) => call.name === "visits_set_present_ill_history");
  beforeEach(() => {
    backend.replies.set("complaints_list_all", () => []);
    backend.replies.set("visits_set_present_ill_history", () => null);
    backend.replies.set("visits_set_complaints", () => null);
  });

  it("goes to its own visit when another visit replaces the workspace, and nothing else is sent", async () => {
    renderPage(<VisitSwitcher visits={[session({ id: "v1" }), session({ id: "v2", presentIllHistory: "Earlier text" })]} />);
    await userEvent.type(screen.getByTestId("present-ill-history"), "Fever since Monday");
    expect(historyCalls()).toEqual([]);
    fireEvent.click(screen.getByTestId("next-visit"));
    await waitFor(() => expect(historyCalls().map((call) => call.args)).toEqual([{ id: "v1", presentIllHistory: "Fever since Monday" }]));
    expect((screen.getByTestId("present-ill-history") as HTMLTextAreaElement).value).toBe("Earlier text");
    // The untouched complaints were not sent (sending them would reset their durations).
    expect(backend.calls.some((call) => call.name === "visits_set_complaints")).toBe(false);
  });

  it("is sent as the page goes away, once, marked so that the request outlives the page", async () => {
    renderPage(<ComplaintsView session={session({ id: "v1" })} locked={false} />);
    await userEvent.type(screen.getByTestId("present-ill-history"), "Cough");
    const failures = await finishSavesAsPageLeaves();
    expect(failures).toBeUndefined();
    expect(historyCalls()).toEqual([{ name: "visits_set_present_ill_history", args: { id: "v1", presentIllHistory: "Cough" }, leaving: true }]);
    await finishSavesAsPageLeaves();
    expect(historyCalls()).toHaveLength(1);
    // A refused send leaves the text on screen and pending, to be sent again.
    backend.replies.set("visits_set_present_ill_history", () => Promise.reject("refused"));
    await userEvent.type(screen.getByTestId("present-ill-history"), " and fever");
    await finishSavesAsPageLeaves();
    await finishSavesAsPageLeaves();
    expect(historyCalls().map((call) => call.args.presentIllHistory)).toEqual(["Cough", "Cough and fever", "Cough and fever"]);
    expect((screen.getByTestId("present-ill-history") as HTMLTextAreaElement).value).toBe("Cough and fever");
  });
});
