// @vitest-environment jsdom
import { useListState } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { autoFocusAtom, frequenciesAtom, medicationsAtom } from "../../atoms";
import * as backend from "../../test/fakeBackend";
import { renderPage } from "../../test/providers";
import { isMedicationsSort, MEDICATIONS_SORTS } from "./medicationsSort";
import { emptyPrescriptionItem, rowsToEdit, rowsToStore, withoutRow, withRowAdded, type PrescriptionRow } from "./prescriptionRows";

vi.mock("../../ipc", async () => {
  const fake = await import("../../test/fakeBackend");
  return { ...fake, once: fake.listen };
});

const { PrescriptionEditor } = await import("./PrescriptionEditor");
const { SavePremadePrescription } = await import("./PremadePrescriptionForm");
const { MedicationsView } = await import("./MedicationsView");
const { MedicationsStatistics } = await import("./MedicationsStatistics");
const { PremadePrescriptionsView } = await import("./PremadePrescriptionsView");
const { FrequenciesView } = await import("./FrequenciesView");
const { InstructionsPage } = await import("./InstructionsPage");
const { InstructionsAddPage, InstructionsEditPage } = await import("./InstructionFormView");
const { Instructions } = await import("./InstructionsMenu");
const { SanitizedHtml } = await import("../../components");

const callsOf = (name: string) => backend.calls.filter((call) => call.name === name).map((call) => call.args);

const row = (name: string, extra: Partial<PrescriptionRow> = {}): PrescriptionRow => ({
  id: `id-${name}`,
  name,
  frequency: "",
  note: "",
  ready: true,
  ...extra,
});

/** A page inside the router, at `path`, with the routes the instruction screens move between. */
function renderRouted(element: ReactElement, options: Parameters<typeof renderPage>[1] = {}, path = "/") {
  return renderPage(
    <MemoryRouter initialEntries={["/instructions", path]} initialIndex={1}>
      <Routes>
        <Route path="/instructions" element={<div data-testid="came-back" />} />
        <Route path="*" element={element} />
      </Routes>
    </MemoryRouter>,
    options,
  );
}

// The data table shows a cell while its (empty) media query matches, as every query without
// conditions does in a browser. The rich-text editor measures text, which jsdom cannot.
const stubbedMatchMedia = window.matchMedia;
beforeAll(() => {
  window.matchMedia = ((query: string) => ({ ...stubbedMatchMedia(query), matches: query === "" })) as typeof window.matchMedia;
  const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
  Element.prototype.getClientRects = noRects;
  Range.prototype.getClientRects = noRects;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});
afterAll(() => {
  window.matchMedia = stubbedMatchMedia;
});

beforeEach(() => {
  backend.reset();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  notifications.clean();
  vi.restoreAllMocks();
});

describe("prescription rows", () => {
  it("keeps only the rows that name a medication, as copies", () => {
    const rows = [row("A"), row(""), row("B", { ready: false })];
    const kept = rowsToStore(rows);
    expect(kept.map((r) => r.name)).toEqual(["A", "B"]);
    kept[0].name = "changed";
    expect(rows[0].name).toBe("A");
  });

  it.each([
    ["the input row", [row("A"), row("B", { ready: false })], 1, ["A", "B", ""], [true, true, false]],
    ["an empty input row", [row("", { ready: false })], 0, ["", ""], [true, false]],
  ])("adding from %s makes it ready and appends a new input row", (_, rows, index, names, ready) => {
    const added = emptyPrescriptionItem();
    const next = withRowAdded(rows, index, added);
    expect(next.map((r) => r.name)).toEqual(names);
    expect(next.map((r) => r.ready)).toEqual(ready);
    expect(next.at(-1)).toBe(added);
    expect(rows[index].ready).toBe(index === 0 && rows.length > 1);
  });

  it("removes one row by its place", () => {
    expect(withoutRow([row("A"), row("B"), row("C")], 1).map((r) => r.name)).toEqual(["A", "C"]);
  });

  it("loads stored lines ready, notes dropped for premade ones, and ends with one input row", () => {
    const lines = [{ id: "l1", name: "Amoxicillin", frequency: "8h", note: "a week" }];
    const edited = rowsToEdit(lines, { keepNotes: false });
    expect(edited).toHaveLength(2);
    expect(edited[0]).toEqual({ id: "l1", name: "Amoxicillin", frequency: "8h", note: "", ready: true });
    expect(edited[1]).toMatchObject({ name: "", frequency: "", note: "", ready: false });
    expect(edited[1].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(rowsToEdit(lines)[0].note).toBe("a week");
  });

  it("knows the four orders of the medications lists and no other text", () => {
    expect(MEDICATIONS_SORTS.every(isMedicationsSort)).toBe(true);
    for (const text of [" ASC", "name", "name asc", "mentions  DESC", "id ASC", ""]) expect(isMedicationsSort(text)).toBe(false);
  });
});

/** The editor with its rows in a list state, as its users hold them. */
function EditorHarness({ initial, onSave, locked }: { initial: PrescriptionRow[]; onSave: (rows: PrescriptionRow[]) => void; locked?: boolean }) {
  const [rows, handler] = useListState(initial);
  return (
    <>
      <PrescriptionEditor list={rows} handler={handler} onSave={onSave} locked={locked} />
      <output data-testid="rows">{JSON.stringify(rows.map(({ name, frequency, note, ready }) => ({ name, frequency, note, ready })))}</output>
    </>
  );
}

const shownRows = () => JSON.parse(screen.getByTestId("rows").textContent ?? "[]") as Partial<PrescriptionRow>[];

function renderEditor(initial: PrescriptionRow[], { locked = false } = {}) {
  const onSave = vi.fn<(rows: PrescriptionRow[]) => void>();
  const view = renderPage(<EditorHarness initial={initial} onSave={onSave} locked={locked} />);
  view.store.set(medicationsAtom, ["Paracetamol", "Ibuprofen", "Amoxicillin"]);
  view.store.set(frequenciesAtom, [
    { id: "f1", name: "At bedtime", shortcut: "d", premadePrescriptionsMentions: 0 },
    { id: "f2", name: "Daily", shortcut: "a", premadePrescriptionsMentions: 0 },
  ]);
  backend.replies.set("medications_create", () => null);
  backend.replies.set("frequencies_create", () => null);
  return { ...view, onSave };
}

describe("the prescription editor", () => {
  it("adds one row per click on the plus button, and hands the new rows to onSave", async () => {
    const { onSave, store } = renderEditor([row("Paracetamol", { ready: false })]);
    await userEvent.click(screen.getByTestId("row-add"));
    expect(shownRows()).toEqual([
      { name: "Paracetamol", frequency: "", note: "", ready: true },
      { name: "", frequency: "", note: "", ready: false },
    ]);
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0][0].map((r) => [r.name, r.ready])).toEqual([
      ["Paracetamol", true],
      ["", false],
    ]);
    expect(store.get(autoFocusAtom)).toBe(true);
    expect(screen.getAllByTestId("row-remove")).toHaveLength(1);
  });

  it("adds a row when Tab lands on the plus button; the new row takes the focus without opening its list", async () => {
    const { onSave } = renderEditor([row("Paracetamol", { ready: false })]);
    await userEvent.click(screen.getByPlaceholderText("Frequency"));
    await userEvent.tab();
    expect(shownRows().map((r) => r.ready)).toEqual([true, false]);
    expect(onSave).toHaveBeenCalledTimes(1);
    // The new row's medication field takes the focus; its list stays shut over the lines above.
    await waitFor(() => expect(document.activeElement).toBe(screen.getAllByPlaceholderText("Medication")[1]));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByRole("listbox")).toBeNull();
    // Typing opens it.
    await userEvent.keyboard("Ibu");
    expect(await screen.findByRole("listbox")).toBeTruthy();
  });

  it("refuses a line without a medication: its plus is disabled, neither click nor Tab adds it", async () => {
    const { onSave } = renderEditor([row("", { frequency: "Daily", ready: false })]);
    const plus = screen.getByTestId("row-add") as HTMLButtonElement;
    expect(plus.disabled).toBe(true);
    fireEvent.click(plus);
    fireEvent.focus(plus);
    await userEvent.click(screen.getByPlaceholderText("Frequency"));
    await userEvent.tab();
    expect(shownRows()).toEqual([{ name: "", frequency: "Daily", note: "", ready: false }]);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("keeps texts left by Tab without Enter: both are created and the row added holds them", async () => {
    const { onSave } = renderEditor([emptyPrescriptionItem()]);
    await userEvent.type(screen.getByPlaceholderText("Medication"), "Cefixime");
    await userEvent.tab();
    await userEvent.keyboard("Twice a day");
    // Leaving the frequency creates it and lands on the plus button in the same key press.
    await userEvent.tab();
    expect(shownRows()).toEqual([
      { name: "Cefixime", frequency: "Twice a day", note: "", ready: true },
      { name: "", frequency: "", note: "", ready: false },
    ]);
    expect(onSave.mock.calls.at(-1)![0].map(({ name, frequency, ready }) => ({ name, frequency, ready }))).toEqual([
      { name: "Cefixime", frequency: "Twice a day", ready: true },
      { name: "", frequency: "", ready: false },
    ]);
    expect(callsOf("medications_create").map((args) => (args.data as { name: string }).name)).toEqual(["Cefixime"]);
    expect(callsOf("frequencies_create").map((args) => (args.data as { name: string }).name)).toEqual(["Twice a day"]);
  });

  it("removes a row and calls onSave once, without it", async () => {
    const { onSave } = renderEditor([row("Paracetamol"), row("Ibuprofen"), emptyPrescriptionItem()]);
    await userEvent.click(screen.getAllByTestId("row-remove")[0]);
    expect(shownRows().map((r) => r.name)).toEqual(["Ibuprofen", ""]);
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0][0].map((r) => r.name)).toEqual(["Ibuprofen", ""]);
  });

  it("takes a medication and a frequency by name or shortcut, the better match first", async () => {
    const { onSave } = renderEditor([emptyPrescriptionItem()]);
    await userEvent.type(screen.getByPlaceholderText("Medication"), "ibu{Enter}");
    expect(shownRows()[0].name).toBe("Ibuprofen");
    // A name that starts with the text ranks above a shortcut that holds it, whatever their order.
    await userEvent.type(screen.getByPlaceholderText("Frequency"), "d");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Dailya", "At bedtimed", "Create d"]);
    await userEvent.clear(screen.getByPlaceholderText("Frequency"));
    await userEvent.type(screen.getByPlaceholderText("Frequency"), "a");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["At bedtimed", "Dailya", "Create a"]);
    await userEvent.keyboard("{Enter}");
    expect(shownRows()[0]).toMatchObject({ name: "Ibuprofen", frequency: "At bedtime" });
    expect(onSave.mock.calls.at(-1)![0][0]).toMatchObject({ name: "Ibuprofen", frequency: "At bedtime" });
    expect(callsOf("medications_create")).toEqual([]);
  });

  it("creates a typed medication and frequency in the catalogs and in the pickers", async () => {
    const { store } = renderEditor([emptyPrescriptionItem()]);
    await userEvent.type(screen.getByPlaceholderText("Medication"), "Cefixime");
    await userEvent.click(screen.getByPlaceholderText("Frequency"));
    expect(shownRows()[0].name).toBe("Cefixime");
    expect(callsOf("medications_create")).toEqual([{ data: { id: expect.stringMatching(/^[0-9a-f-]{36}$/), name: "Cefixime" } }]);
    expect(store.get(medicationsAtom).at(-1)).toBe("Cefixime");

    await userEvent.type(screen.getByPlaceholderText("Frequency"), "Twice a day{ArrowUp}{Enter}");
    expect(shownRows()[0].frequency).toBe("Twice a day");
    expect(callsOf("frequencies_create")).toEqual([{ data: { id: expect.stringMatching(/^[0-9a-f-]{36}$/), name: "Twice a day", shortcut: "" } }]);
    expect(store.get(frequenciesAtom).at(-1)).toMatchObject({ name: "Twice a day", shortcut: "", premadePrescriptionsMentions: 0 });
  });

  it("offers Create for an exact name too, and then lists that name twice", async () => {
    const { store } = renderEditor([emptyPrescriptionItem()]);
    const errors = vi.spyOn(console, "error");
    await userEvent.type(screen.getByPlaceholderText("Medication"), "Ibuprofen");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Ibuprofen", "Create Ibuprofen"]);
    await userEvent.keyboard("{ArrowDown}{Enter}");
    expect(shownRows()[0].name).toBe("Ibuprofen");
    expect(callsOf("medications_create")).toEqual([{ data: { id: expect.any(String), name: "Ibuprofen" } }]);
    expect(store.get(medicationsAtom).filter((name) => name === "Ibuprofen")).toHaveLength(2);
    await userEvent.clear(screen.getByPlaceholderText("Medication"));
    await userEvent.type(screen.getByPlaceholderText("Medication"), "ibu");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Ibuprofen", "Ibuprofen", "Create ibu"]);
    expect(errors).not.toHaveBeenCalled();
  });

  it("creates nothing from a text of blanks", async () => {
    const { store } = renderEditor([emptyPrescriptionItem()]);
    await userEvent.type(screen.getByPlaceholderText("Medication"), "   ");
    await userEvent.click(screen.getByPlaceholderText("Frequency"));
    expect(shownRows()[0].name).toBe("");
    expect(callsOf("medications_create")).toEqual([]);
    expect(store.get(medicationsAtom)).toHaveLength(3);
  });

  it("keeps a row's note: Enter saves it, Escape only closes", async () => {
    const { onSave } = renderEditor([row("Paracetamol"), emptyPrescriptionItem()]);
    await userEvent.click(screen.getAllByTestId("row-note")[0]);
    await userEvent.type(screen.getByRole("textbox", { name: "Note" }), "after meals{Escape}");
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Note" })).toBeNull());
    expect(shownRows()[0].note).toBe("after meals");
    expect(onSave).not.toHaveBeenCalled();

    await userEvent.click(screen.getAllByTestId("row-note")[0]);
    await userEvent.type(screen.getByRole("textbox", { name: "Note" }), " only{Enter}");
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Note" })).toBeNull());
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0][0][0].note).toBe("after meals only");
  });

  it("changes nothing and sends nothing while locked", async () => {
    const { onSave } = renderEditor([row("Paracetamol"), emptyPrescriptionItem()], { locked: true });
    for (const field of screen.getAllByRole("textbox")) expect((field as HTMLInputElement).disabled).toBe(true);
    for (const button of screen.getAllByRole("button")) expect((button as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId("row-add"));
    fireEvent.click(screen.getByTestId("row-remove"));
    expect(shownRows()).toHaveLength(2);
    expect(onSave).not.toHaveBeenCalled();
    expect(backend.calls).toEqual([]);
  });
});

/** A medications list of `count` rows named "Med 00"... answered like the back end, with the order asked. */
function installMedications(count: number) {
  const medications = Array.from({ length: count }, (_, i) => ({ id: `m${i}`, name: `Med ${String(i).padStart(2, "0")}`, mentions: i % 5 }));
  backend.replies.set("medications_list", (args) => {
    const search = args.search as string;
    const page = args.page as number;
    const [column, direction] = (args.sortBy as string).split(" ") as ["name" | "mentions", string];
    const matching = medications
      .filter((m) => m.name.toLowerCase().includes(search.toLowerCase()))
      .sort((a, b) => (a[column] < b[column] ? -1 : a[column] > b[column] ? 1 : 0) * (direction === "DESC" ? -1 : 1));
    const offset = (page - 1) * 20;
    return {
      data: matching.slice(offset, offset + 20),
      page,
      pageSize: Math.min(matching.length, 20),
      totalPages: Math.ceil(matching.length / 20),
      totalItems: matching.length,
    };
  });
  backend.replies.set("medications_create", () => null);
  backend.replies.set("medications_update", () => null);
  backend.replies.set("medications_delete", () => null);
  backend.replies.set("medications_list_all", () => []);
  return medications;
}

async function goToPage(page: number) {
  await waitFor(() => {
    if (!callsOf("medications_list").some((args) => args.page === page)) {
      fireEvent.click(screen.getByRole("button", { name: String(page) }));
    }
    expect(callsOf("medications_list").at(-1)).toMatchObject({ page });
  });
}

describe("the medications list", () => {
  it("lists by name ascending when shown, and stores that order for the picker", async () => {
    localStorage.setItem("medicationsSortBy", "mentions DESC");
    installMedications(3);
    renderPage(<MedicationsView />);
    expect(await screen.findByText("Med 00")).toBeTruthy();
    expect(callsOf("medications_list")).toEqual([{ page: 1, search: "", sortBy: "name ASC" }]);
    expect(localStorage.getItem("medicationsSortBy")).toBe("name ASC");
  });

  it("goes back to page 1 when the search or the order changes", async () => {
    installMedications(65);
    renderPage(<MedicationsView />);
    await screen.findByText("Med 00");
    await goToPage(3);
    expect(await screen.findByText("Med 40")).toBeTruthy();

    await userEvent.type(screen.getByPlaceholderText("Search medications"), "Med");
    await waitFor(() => expect(callsOf("medications_list").at(-1)).toEqual({ page: 1, search: "Med", sortBy: "name ASC" }));
    expect(await screen.findByText("Med 00")).toBeTruthy();

    await goToPage(2);
    await userEvent.click(screen.getByTestId("sort-direction"));
    await waitFor(() => expect(callsOf("medications_list").at(-1)).toEqual({ page: 1, search: "Med", sortBy: "name DESC" }));
    expect(await screen.findByText("Med 64")).toBeTruthy();
    expect(localStorage.getItem("medicationsSortBy")).toBe("name DESC");
    // Every order asked for is one the back end knows.
    expect(callsOf("medications_list").every((args) => isMedicationsSort(args.sortBy as string))).toBe(true);
  });

  it("shows the empty row without header or pager when nothing matches", async () => {
    installMedications(0);
    renderPage(<MedicationsView />);
    expect(await screen.findByText("No medication")).toBeTruthy();
    expect(screen.queryByRole("columnheader")).toBeNull();
    expect(screen.queryByRole("button", { name: "1" })).toBeNull();
  });

  it("adds a medication under a new id with its name cleaned", async () => {
    installMedications(0);
    renderPage(<MedicationsView />);
    await userEvent.click(screen.getByRole("button", { name: "Add medication" }));
    await userEvent.type(screen.getByLabelText("Name"), "  Amoxicillin, 500  {Enter}");
    expect(await screen.findByText("Medication saved successfully")).toBeTruthy();
    expect(callsOf("medications_create")).toEqual([{ data: { id: expect.stringMatching(/^[0-9a-f-]{36}$/), name: "Amoxicillin 500" } }]);
    await waitFor(() => expect(screen.queryByLabelText("Name")).toBeNull());
  });

  it.each([[""], ["   "], [" , ,"]])("refuses the name %j with a message and sends nothing", async (typed) => {
    installMedications(0);
    renderPage(<MedicationsView />);
    await userEvent.click(screen.getByRole("button", { name: "Add medication" }));
    if (typed) await userEvent.type(screen.getByLabelText("Name"), typed);
    await userEvent.click(screen.getByRole("button", { name: "Add" }));
    expect(await screen.findByText("Write a name: it cannot be empty")).toBeTruthy();
    expect(callsOf("medications_create")).toEqual([]);
    // The message goes once the name is changed.
    await userEvent.type(screen.getByLabelText("Name"), "x");
    expect(screen.queryByText("Write a name: it cannot be empty")).toBeNull();
  });

  it("renames under the row's id and deletes behind the confirmation, refreshing the picker's names", async () => {
    installMedications(2);
    renderPage(<MedicationsView />);
    const row = (await screen.findByText("Med 01")).closest("tr")!;
    await userEvent.click(within(row).getByRole("button", { name: "Edit" }));
    const field = screen.getByLabelText("Name") as HTMLInputElement;
    expect(field.value).toBe("Med 01");
    await userEvent.clear(field);
    await userEvent.type(field, "Aspirin{Enter}");
    await waitFor(() => expect(callsOf("medications_update")).toEqual([{ data: { id: "m1", name: "Aspirin" } }]));

    await userEvent.click(within(screen.getByText("Med 00").closest("tr")!).getByRole("button", { name: "Delete" }));
    await userEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(await screen.findByText("Medication deleted successfully")).toBeTruthy();
    expect(callsOf("medications_delete")).toEqual([{ id: "m0" }]);
  });
});

describe("the medication statistics", () => {
  it.each([
    [{ medicationsCount: 1234, premadePrescriptionsCount: 5, mostCommon: [{ name: "Paracetamol", count: 40 }] }, ["1,234", "5"], true],
    [{ medicationsCount: 0, premadePrescriptionsCount: 0, mostCommon: [] }, ["0", "0"], false],
  ])("shows the counts, and the chart only with prescribed medications (%#)", async (reply, numbers, chart) => {
    backend.replies.set("medications_statistics", () => reply);
    renderPage(<MedicationsStatistics />);
    await waitFor(() => expect(screen.getAllByText(numbers[0]).length).toBeGreaterThan(0));
    expect(screen.getAllByText(numbers[1]).length).toBeGreaterThan(0);
    expect(screen.queryByText("Statistics will appear once you have data about it") === null).toBe(chart);
    expect(screen.queryByText("Paracetamol") !== null).toBe(chart);
  });
});

/** Premade prescriptions kept in memory and answered like the back end. */
function installPremade(initial: { id: string; name: string; medications: PrescriptionRow[] }[] = []) {
  const stored = initial.map((p) => ({ ...p, medications: p.medications.map(({ id, name, frequency }) => ({ id, name, frequency, note: "" })) }));
  const keep = (data: { id: string; name: string; medications: { name: string; frequency: string }[] }) => ({
    id: data.id,
    name: data.name,
    medications: data.medications.map((m, i) => ({ id: `${data.id}-${i}`, name: m.name, frequency: m.frequency, note: "" })),
  });
  backend.replies.set("premade_prescriptions_list", () => structuredClone(stored));
  backend.replies.set("premade_prescriptions_create", (args) => {
    stored.push(keep(args.data as never));
    return null;
  });
  backend.replies.set("premade_prescriptions_update", (args) => {
    const data = keep(args.data as never);
    stored.splice(stored.findIndex((p) => p.id === data.id), 1, data);
    return null;
  });
  backend.replies.set("premade_prescriptions_delete", (args) => {
    stored.splice(stored.findIndex((p) => p.id === args.id), 1);
    return null;
  });
  return stored;
}

describe("premade prescriptions", () => {
  it("saves a new one with the rows that name a medication, then starts the next one empty", async () => {
    installPremade();
    const { store } = renderPage(<PremadePrescriptionsView />);
    store.set(medicationsAtom, ["Paracetamol", "Ibuprofen"]);
    await userEvent.click(screen.getByRole("button", { name: "Add premade prescription" }));
    await userEvent.type(screen.getByPlaceholderText("Title"), "Flu");
    await userEvent.type(screen.getAllByPlaceholderText("Medication")[0], "para{Enter}");
    await userEvent.click(screen.getAllByTestId("row-add")[0]);

    await userEvent.type(screen.getAllByPlaceholderText("Medication")[1], "ibu{Enter}");
    await userEvent.click(screen.getByTestId("save-premade-prescription"));

    expect(await screen.findByText("Premade prescription saved successfully")).toBeTruthy();
    const [{ data }] = callsOf("premade_prescriptions_create") as [{ data: { id: string; name: string; medications: PrescriptionRow[] } }];
    expect(data.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(data.name).toBe("Flu");
    expect(data.medications.map((m) => m.name)).toEqual(["Paracetamol", "Ibuprofen"]);
    expect(await screen.findByRole("button", { name: "Flu" })).toBeTruthy();

    await userEvent.click(screen.getByRole("button", { name: "Add premade prescription" }));
    expect((screen.getByPlaceholderText("Title") as HTMLInputElement).value).toBe("");
    expect(screen.getAllByTestId("prescription-row")).toHaveLength(1);
  });

  it("refuses a blank title with a message and sends nothing", async () => {
    installPremade();
    renderPage(<PremadePrescriptionsView />);
    await userEvent.click(screen.getByRole("button", { name: "Add premade prescription" }));
    await userEvent.type(screen.getByPlaceholderText("Title"), "   {Enter}");
    expect(await screen.findByText("Write a title: it cannot be empty")).toBeTruthy();
    expect(callsOf("premade_prescriptions_create")).toEqual([]);
  });

  it("shows one, edits it under its id with the notes gone, and deletes it behind the confirmation", async () => {
    installPremade([{ id: "p1", name: "Cold", medications: [row("Paracetamol", { frequency: "Daily" })] }]);
    renderPage(<PremadePrescriptionsView />);
    await userEvent.click(await screen.findByRole("button", { name: "Cold" }));
    const detail = await screen.findByTestId("premade-prescription-detail");
    expect(within(detail).getByText("Paracetamol")).toBeTruthy();
    expect(within(detail).getByText("Daily")).toBeTruthy();

    await userEvent.click(within(detail).getByRole("button", { name: "Edit" }));
    expect(await screen.findByText("Update premade prescription")).toBeTruthy();
    expect((screen.getByPlaceholderText("Title") as HTMLInputElement).value).toBe("Cold");
    expect(screen.getAllByTestId("prescription-row")).toHaveLength(2);
    await userEvent.type(screen.getByPlaceholderText("Title"), " and flu");
    await userEvent.click(screen.getByTestId("save-premade-prescription"));
    await waitFor(() =>
      expect(callsOf("premade_prescriptions_update")).toEqual([
        { data: { id: "p1", name: "Cold and flu", medications: [expect.objectContaining({ name: "Paracetamol", frequency: "Daily", note: "" })] } },
      ]),
    );

    await userEvent.click(await screen.findByRole("button", { name: "Cold and flu" }));
    await userEvent.click(within(await screen.findByTestId("premade-prescription-detail")).getByRole("button", { name: "Delete" }));
    await userEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(await screen.findByText("Premade prescription deleted successfully")).toBeTruthy();
    expect(callsOf("premade_prescriptions_delete")).toEqual([{ id: "p1" }]);
    await waitFor(() => expect(screen.queryByRole("button", { name: "Cold and flu" })).toBeNull());
  });

  it("saves a visit's rows as a new premade prescription from a copy made once", async () => {
    installPremade();
    const onSuccess = vi.fn();
    renderPage(<SavePremadePrescription medications={[row("Paracetamol"), row(""), row("Ibuprofen", { ready: false })]} onSuccess={onSuccess} />);
    expect(screen.getAllByTestId("prescription-row")).toHaveLength(3);
    await userEvent.type(screen.getByPlaceholderText("Title"), "Fever{Enter}");
    await waitFor(() => expect(onSuccess).toHaveBeenCalledTimes(1));
    const [{ data }] = callsOf("premade_prescriptions_create") as [{ data: { medications: PrescriptionRow[] } }];
    expect(data.medications.map((m) => m.name)).toEqual(["Paracetamol", "Ibuprofen"]);
  });
});

describe("the frequencies settings tab", () => {
  function installFrequencies(frequencies: { id: string; name: string; shortcut: string; premadePrescriptionsMentions: number }[]) {
    backend.replies.set("frequencies_list", () => structuredClone(frequencies));
    backend.replies.set("frequencies_create", (args) => {
      const data = args.data as { id: string; name: string; shortcut: string };
      frequencies.push({ ...data, premadePrescriptionsMentions: 0 });
      return null;
    });
    backend.replies.set("frequencies_update", (args) => {
      const data = args.data as { id: string; name: string; shortcut: string };
      frequencies.filter((f) => f.id === data.id).forEach((f) => (f.shortcut = data.shortcut));
      return null;
    });
    backend.replies.set("frequencies_delete", (args) => {
      frequencies.splice(frequencies.findIndex((f) => f.id === args.id), 1);
      return null;
    });
  }

  it("refuses to delete a frequency that premade prescriptions name, and deletes one they do not", async () => {
    installFrequencies([
      { id: "f1", name: "Daily", shortcut: "d", premadePrescriptionsMentions: 2 },
      { id: "f2", name: "Weekly", shortcut: "", premadePrescriptionsMentions: 0 },
    ]);
    renderPage(<FrequenciesView />);
    const daily = (await screen.findByText("Daily")).closest("tr")!;
    await userEvent.click(within(daily).getByTestId("frequency-delete"));
    expect(
      await screen.findByText(
        "This frequency mentioned in 2 premade prescription, you will need first to remove it from all premade prescriptions to delete from here",
      ),
    ).toBeTruthy();
    expect(callsOf("frequencies_delete")).toEqual([]);

    await userEvent.click(within(screen.getByText("Weekly").closest("tr")!).getByTestId("frequency-delete"));
    expect(await screen.findByText("Frequency deleted successfully")).toBeTruthy();
    expect(callsOf("frequencies_delete")).toEqual([{ id: "f2" }]);
    expect(screen.queryByText("Weekly")).toBeNull();
  });

  it("adds with a one-character shortcut and refuses a blank name", async () => {
    installFrequencies([]);
    renderPage(<FrequenciesView />);
    await userEvent.click(screen.getByRole("button", { name: "Add" }));
    await userEvent.type(screen.getByLabelText("Shortcut"), "tw");
    expect((screen.getByLabelText("Shortcut") as HTMLInputElement).value).toBe("t");
    await userEvent.type(screen.getByLabelText("Name"), "  ");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Write a name: it cannot be empty")).toBeTruthy();
    expect(callsOf("frequencies_create")).toEqual([]);

    await userEvent.type(screen.getByLabelText("Name"), "Twice a day{Enter}");
    expect(await screen.findByText("Frequency added successfully")).toBeTruthy();
    expect(callsOf("frequencies_create")).toEqual([{ data: { id: expect.stringMatching(/^[0-9a-f-]{36}$/), name: "  Twice a day", shortcut: "t" } }]);
  });

  it("changes the shortcut of the row it was opened for, sending its name back unchanged", async () => {
    installFrequencies([
      { id: "f1", name: "Daily", shortcut: "d", premadePrescriptionsMentions: 0 },
      { id: "f2", name: "Weekly", shortcut: "", premadePrescriptionsMentions: 0 },
    ]);
    renderPage(<FrequenciesView />);
    await userEvent.click(within((await screen.findByText("Daily")).closest("tr")!).getByTestId("frequency-shortcut"));
    expect((screen.getByLabelText("Shortcut") as HTMLInputElement).value).toBe("d");
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByLabelText("Shortcut")).toBeNull());
    await userEvent.click(within(screen.getByText("Weekly").closest("tr")!).getByTestId("frequency-shortcut"));
    const field = screen.getByLabelText("Shortcut") as HTMLInputElement;
    expect(field.value).toBe("");
    await userEvent.type(field, "w{Enter}");
    expect(await screen.findByText("Shortcut updated successfully")).toBeTruthy();
    expect(callsOf("frequencies_update")).toEqual([{ data: { id: "f2", name: "Weekly", shortcut: "w" } }]);
  });

  it("speaks Arabic as the frequencies tab words it", async () => {
    installFrequencies([]);
    renderPage(<FrequenciesView />, { locale: "ar" });
    await userEvent.click(screen.getByRole("button", { name: "إضافة" }));
    expect(screen.getByText("سوف تتم طباعتها في الوصفة الطبية")).toBeTruthy();
    expect(screen.getByText("اختر اختصار لتتمكن من العثور على وقت الدواء هذا بسرعة")).toBeTruthy();
  });
});

// Markup a sheet could carry that must never run or reach the page.
const HOSTILE = [
  ["a script element", "<p>ok</p><script>window.__ran = 1</script>"],
  ["an event attribute", '<p>ok</p><img src="x" onerror="window.__ran = 1">'],
  ["a link to script", '<p>ok</p><a href="javascript:window.__ran=1">x</a>'],
  ["an inline frame", '<p>ok</p><iframe srcdoc="<script>parent.__ran=1</script>"></iframe>'],
  ["an svg handler", '<p>ok</p><svg><animate onbegin="window.__ran=1" /></svg>'],
  ["a style element", "<p>ok</p><style>body { display: none }</style>"],
] as const;

describe("instruction sheets", () => {
  it.each(HOSTILE)("show %s as harmless formatted text", async (_, html) => {
    renderPage(<SanitizedHtml html={html} data-testid="shown" />);
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    const shown = screen.getByTestId("shown");
    expect(shown.textContent).toContain("ok");
    expect(shown.querySelectorAll("script, iframe, style, svg, img[onerror], [onbegin]")).toHaveLength(0);
    expect(shown.innerHTML).not.toMatch(/javascript:|onerror|onbegin/);
    expect((window as { __ran?: number }).__ran).toBeUndefined();
  });

  it("keeps the formatting the editor writes", () => {
    const html = '<h2 style="text-align: center">Title</h2><p><strong>b</strong> <em>i</em> <u>u</u> <s>s</s> <mark>m</mark></p><blockquote><p>q</p></blockquote><hr><ol><li>one</li></ol>';
    renderPage(<SanitizedHtml html={html} data-testid="shown" />);
    expect(screen.getByTestId("shown").innerHTML).toBe(html);
  });

  const SHEETS = [
    { id: "i1", title: "After surgery", content: "<p>Rest <strong>well</strong></p>" },
    { id: "i2", title: "Diet", content: '<p>Eat</p><img src="x" onerror="window.__ran = 1">' },
  ];

  it("lists every sheet as a card, and prints a sheet's body alone", async () => {
    backend.replies.set("instructions_list", () => SHEETS);
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    renderRouted(<InstructionsPage />);
    const cards = await screen.findAllByTestId("instruction-card");
    expect(cards.map((card) => within(card).getByRole("heading").textContent)).toEqual(["After surgery", "Diet"]);
    expect(within(cards[1]).getByTestId("instruction-content").innerHTML).toBe("<p>Eat</p>");

    await userEvent.click(within(cards[0]).getByRole("button", { name: "Print" }));
    expect(localStorage.getItem("instructions")).toBe("<p>Rest <strong>well</strong></p>");
    expect(localStorage.getItem("report")).toBe("");
    expect(open).toHaveBeenCalledWith("/print/instructions", "print", expect.stringContaining("width=559,height=794"));
  });

  it("introduces the feature while there is no sheet, on the page and in the top bar", async () => {
    backend.replies.set("instructions_list", () => []);
    // The page's frame carries the top bar's button.
    renderRouted(<InstructionsPage />);
    await waitFor(() => expect(callsOf("instructions_list")).toHaveLength(1));
    expect(within(screen.getByTestId("instructions-page")).getByTestId("instructions-intro").textContent).toContain("Medical instructions");
    await userEvent.click(screen.getByTestId("instructions-button"));
    const popover = await screen.findByTestId("instructions-popover");
    expect(within(popover).getByTestId("instructions-intro")).toBeTruthy();
    expect(within(popover).getByRole("button", { name: "Add" })).toBeTruthy();
  });

  it("prints from the top bar's menu in two clicks", async () => {
    backend.replies.set("instructions_list", () => SHEETS);
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    const { store, queryClient } = renderRouted(<Instructions iconSize={42} tooltipOffset={12} />);
    await waitFor(() => expect(queryClient.getQueryData(["instructionsList"])).toEqual(SHEETS));
    await userEvent.click(screen.getByTestId("instructions-button"));
    expect(store.get((await import("../../atoms")).popoverOpenedAtom)).toBe(true);
    await userEvent.click(await screen.findByRole("menuitem", { name: "Diet" }));
    expect(localStorage.getItem("instructions")).toBe(SHEETS[1].content);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it("refuses a blank title with a message, then saves the sheet and goes back", async () => {
    backend.replies.set("instructions_create", () => null);
    renderRouted(<InstructionsAddPage />, {}, "/instructions/add");
    // The editing area takes the focus once the form is shown.
    await waitFor(() => expect(document.activeElement?.classList.contains("ProseMirror")).toBe(true));
    const title = screen.getByPlaceholderText("Title");
    await userEvent.type(title, "  ");
    await userEvent.click(screen.getByTestId("save-instruction"));
    expect(await screen.findByText("Write a title: it cannot be empty")).toBeTruthy();
    expect(callsOf("instructions_create")).toEqual([]);

    await userEvent.type(title, "Rest");
    await userEvent.click(screen.getByTestId("save-instruction"));
    expect(await screen.findByTestId("came-back")).toBeTruthy();
    expect(await screen.findByText("Instruction saved successfully")).toBeTruthy();
    expect(callsOf("instructions_create")).toEqual([{ data: { id: expect.stringMatching(/^[0-9a-f-]{36}$/), title: "  Rest", content: expect.any(String) } }]);
  });

  it("edits a sheet read afresh, under its own id", async () => {
    let answer: (sheet: (typeof SHEETS)[number]) => void = () => undefined;
    backend.replies.set("instructions_retrieve", () => new Promise((resolve) => (answer = resolve)));
    backend.replies.set("instructions_update", () => null);
    renderPage(
      <MemoryRouter initialEntries={["/instructions", "/instructions/edit/i1"]} initialIndex={1}>
        <Routes>
          <Route path="/instructions" element={<div data-testid="came-back" />} />
          <Route path="/instructions/edit/:id" element={<InstructionsEditPage />} />
        </Routes>
      </MemoryRouter>,
    );
    expect(await screen.findByText("Loading...")).toBeTruthy();
    expect(callsOf("instructions_retrieve")).toEqual([{ id: "i1" }]);
    await act(async () => answer(SHEETS[0]));
    const title = (await screen.findByPlaceholderText("Title")) as HTMLInputElement;
    expect(title.value).toBe("After surgery");
    await waitFor(() => expect(document.activeElement?.classList.contains("ProseMirror")).toBe(true));
    await userEvent.type(title, " care");
    await userEvent.click(screen.getByRole("button", { name: "Edit" }));
    expect(await screen.findByTestId("came-back")).toBeTruthy();
    expect(callsOf("instructions_update")).toEqual([{ data: { id: "i1", title: "After surgery care", content: SHEETS[0].content } }]);
  });

  it("deletes a sheet only after the confirmation, the card gone before the notice", async () => {
    const sheets = structuredClone(SHEETS);
    backend.replies.set("instructions_list", () => structuredClone(sheets));
    backend.replies.set("instructions_delete", (args) => {
      sheets.splice(sheets.findIndex((sheet) => sheet.id === args.id), 1);
      return null;
    });
    renderRouted(<InstructionsPage />);
    const card = (await screen.findAllByTestId("instruction-card"))[0];
    await userEvent.click(within(card).getByTestId("instruction-menu"));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Delete" }));
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(callsOf("instructions_delete")).toEqual([]);

    await userEvent.click(within(card).getByTestId("instruction-menu"));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Delete" }));
    await userEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(await screen.findByText("Deleted successfully")).toBeTruthy();
    expect(callsOf("instructions_delete")).toEqual([{ id: "i1" }]);
    expect(screen.getAllByTestId("instruction-card")).toHaveLength(1);
  });
});
