// @vitest-environment jsdom
import { MantineProvider } from "@mantine/core";
import { ModalsProvider } from "@mantine/modals";
import { Notifications, notifications } from "@mantine/notifications";
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { MemoryRouter } from "react-router";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../i18n";
import { createQueryCache } from "../../shell/QueryCacheProvider";
import { theme } from "../../shell/theme";
import * as backend from "../../test/fakeBackend";
import { lastPage, pageThatExists } from "../../utils/paging";
import { canSave, cleanName } from "../../utils/catalogNames";

vi.mock("../../ipc", async () => {
  const fake = await import("../../test/fakeBackend");
  return { ...fake, once: fake.listen };
});

const { CatalogTab } = await import("./CatalogTab");
const { CATALOGS } = await import("./catalogs");
const { ClinicDataPage } = await import("./ClinicDataPage");
const { ReviewOfSystemsSettingsView } = await import("./ReviewOfSystemsSettingsView");

function renderScreen(element: ReactElement, locale: "en" | "ar" = "en") {
  return render(
    <I18nProvider defaultLocale={locale}>
      <QueryClientProvider client={createQueryCache()}>
        <MemoryRouter>
          <MantineProvider theme={theme} env="test">
            <Notifications />
            <ModalsProvider>{element}</ModalsProvider>
          </MantineProvider>
        </MemoryRouter>
      </QueryClientProvider>
    </I18nProvider>,
  );
}

type Entry = { id: string; name: string; deleted?: boolean };

/** A catalog held in memory and answered like the back end: live entries in id order, pages of 20. */
function installCatalog(prefix: string, countKey: string, entries: Entry[], searchKey = "search") {
  const live = (search: string) =>
    entries
      .filter((entry) => !entry.deleted && entry.name.toLowerCase().includes(search.toLowerCase()))
      .sort((a, b) => (a.id < b.id ? -1 : 1));
  backend.replies.set(`${prefix}_list`, (args) => {
    const search = args[searchKey] as string;
    const page = args.page as number;
    const matching = live(search);
    const offset = Math.max(0, (page - 1) * 20);
    return {
      data: matching.slice(offset, offset + 20).map((entry) => ({ id: entry.id, name: entry.name, [countKey]: 3 })),
      page,
      pageSize: 20,
      totalPages: Math.ceil(matching.length / 20),
      totalItems: matching.length,
    };
  });
  backend.replies.set(`${prefix}_create`, (args) => {
    const data = args.data as Entry;
    const existing = entries.filter((entry) => entry.name === data.name);
    if (existing.length) existing.forEach((entry) => (entry.deleted = false));
    else entries.push({ id: data.id, name: data.name });
    return null;
  });
  backend.replies.set(`${prefix}_update`, (args) => {
    const data = args.data as Entry;
    entries.filter((entry) => entry.id === data.id).forEach((entry) => (entry.name = data.name));
    return null;
  });
  backend.replies.set(`${prefix}_delete`, (args) => {
    entries.filter((entry) => entry.id === args.id).forEach((entry) => (entry.deleted = true));
    return null;
  });
  return entries;
}

const numbered = (count: number): Entry[] =>
  Array.from({ length: count }, (_, i) => ({ id: `id-${String(i).padStart(2, "0")}`, name: `Test ${i}` }));

const callsOf = (name: string) => backend.calls.filter((call) => call.name === name).map((call) => call.args);

/**
 * Chooses a page in the table's footer. The table may draw its footer anew just after the rows
 * arrive, and a click on the footer it replaced is lost: click the button that stands now until
 * the list has been asked for that page.
 */
async function choosePage(prefix: string, page: number) {
  await waitFor(() => {
    if (!callsOf(`${prefix}_list`).some((args) => args.page === page)) {
      fireEvent.click(screen.getByRole("button", { name: String(page) }));
    }
    expect(callsOf(`${prefix}_list`).at(-1)).toMatchObject({ page });
  });
}

// The table shows a cell while its (empty) media query matches, as every query without
// conditions does in a browser; the shared stub matches nothing. The table also scrolls to the
// top of a new page, which jsdom cannot.
const stubbedMatchMedia = window.matchMedia;
beforeAll(() => {
  Element.prototype.scrollTo ??= () => undefined;
  window.matchMedia = ((query: string) => ({ ...stubbedMatchMedia(query), matches: query === "" })) as typeof window.matchMedia;
});
afterAll(() => {
  window.matchMedia = stubbedMatchMedia;
});

beforeEach(() => {
  backend.reset();
});
afterEach(() => {
  cleanup();
  notifications.clean();
});

describe("names and pages", () => {
  it.each([
    ["  Blood sugar  ", "Blood sugar"],
    [" Fasting, glucose ", "Fasting glucose"],
    ["a , ", "a "],
    [" ,, ", ""],
    ["ضغط، الدم", "ضغط، الدم"],
    ["\tCBC\n", "CBC"],
  ])("cleans %j to %j", (typed, stored) => {
    expect(cleanName(typed)).toBe(stored);
  });

  it("never saves an empty name", () => {
    expect(canSave("")).toBe(false);
    expect(canSave("  , ,")).toBe(false);
    expect(canSave(" x ")).toBe(true);
  });

  it("counts pages with 20 rows whatever the reply's page size, and leaves a page past the end", () => {
    expect([0, 1, 20, 21, 45].map(lastPage)).toEqual([1, 1, 1, 2, 3]);
    expect(pageThatExists(3, { data: [], totalItems: 40 })).toBe(2);
    expect(pageThatExists(3, { data: [], totalItems: 0 })).toBe(1);
    expect(pageThatExists(3, { data: [1], totalItems: 41 })).toBe(3);
    expect(pageThatExists(2, undefined)).toBe(2);
  });
});

describe("a catalog tab", () => {
  it("pages 45 entries by 20 and shows where it stands", async () => {
    installCatalog("tests", "mentionCount", numbered(45));
    renderScreen(<CatalogTab catalog={CATALOGS.tests} />);
    expect(await screen.findByText("1 - 20 / 45")).toBeTruthy();
    expect(screen.getByText("Test 0")).toBeTruthy();
    expect(screen.getAllByText("3")[0]).toBeTruthy();
    await choosePage("tests", 3);
    expect(await screen.findByText("41 - 45 / 45")).toBeTruthy();
    expect(screen.getByText("Test 44")).toBeTruthy();
    expect(callsOf("tests_list").at(-1)).toEqual({ search: "", page: 3 });
  });

  it("searches with the text as typed and goes back to the first page", async () => {
    installCatalog("tests", "mentionCount", numbered(45));
    renderScreen(<CatalogTab catalog={CATALOGS.tests} />);
    await screen.findByText("1 - 20 / 45");
    await choosePage("tests", 2);
    await screen.findByText("21 - 40 / 45");
    await userEvent.type(screen.getByPlaceholderText("Search tests"), " 4");
    expect(await screen.findByText("1 - 6 / 6")).toBeTruthy();
    expect(callsOf("tests_list").at(-1)).toEqual({ search: " 4", page: 1 });
    await userEvent.type(screen.getByPlaceholderText("Search tests"), "x");
    expect(await screen.findByText("No records")).toBeTruthy();
    expect(screen.queryByText(/ \/ /)).toBeNull();
  });

  it("adds an entry under a new id with its name cleaned, then says so", async () => {
    const entries = installCatalog("tests", "mentionCount", []);
    renderScreen(<CatalogTab catalog={CATALOGS.tests} />);
    await userEvent.click(await screen.findByRole("button", { name: "Add test" }));
    const field = screen.getByLabelText("Name");
    await userEvent.type(field, "  Fasting, glucose  {Enter}");
    expect(await screen.findByText("Test saved successfully")).toBeTruthy();
    const [args] = callsOf("tests_create");
    const data = args.data as Entry;
    expect(data.name).toBe("Fasting glucose");
    expect(data.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(entries).toHaveLength(1);
    expect(await screen.findByText("Fasting glucose")).toBeTruthy();
    expect(screen.queryByLabelText("Name")).toBeNull();
  });

  it("does not save an empty name", async () => {
    installCatalog("tests", "mentionCount", []);
    renderScreen(<CatalogTab catalog={CATALOGS.tests} />);
    await userEvent.click(await screen.findByRole("button", { name: "Add test" }));
    await userEvent.type(screen.getByLabelText("Name"), "  , {Enter}");
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(callsOf("tests_create")).toHaveLength(0);
    expect(screen.getByLabelText("Name")).toBeTruthy();
  });

  it("renames an entry under its own id, and keeps the dialog open when the save fails", async () => {
    installCatalog("hospitals", "operationsCount", [{ id: "h1", name: "General" }]);
    renderScreen(<CatalogTab catalog={CATALOGS.hospitals} />);
    const row = (await screen.findByText("General")).closest("tr")!;
    await userEvent.click(within(row).getByRole("button", { name: "edit" }));
    const field = screen.getByLabelText("Name") as HTMLInputElement;
    expect(field.value).toBe("General");
    expect(screen.getByText("Choose hospital name")).toBeTruthy();

    backend.replies.set("hospitals_update", () => Promise.reject("database is locked"));
    await userEvent.clear(field);
    await userEvent.type(field, "Central{Enter}");
    await waitFor(() => expect(callsOf("hospitals_update")).toHaveLength(1));
    expect(screen.getByLabelText("Name")).toBeTruthy();
    expect(screen.queryByText("Hospital saved successfully")).toBeNull();

    installCatalog("hospitals", "operationsCount", [{ id: "h1", name: "General" }]);
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Hospital saved successfully")).toBeTruthy();
    expect(callsOf("hospitals_update").at(-1)).toEqual({ data: { name: "Central", id: "h1" } });
    expect(await screen.findByText("Central")).toBeTruthy();
  });

  it("deletes only after the confirmation and stays on a page that exists", async () => {
    installCatalog("signs", "visitsCount", numbered(21));
    renderScreen(<CatalogTab catalog={CATALOGS.signs} />);
    await screen.findByText("1 - 20 / 21");
    await choosePage("signs", 2);
    const row = (await screen.findByText("Test 20")).closest("tr")!;

    await userEvent.click(within(row).getByRole("button", { name: "delete" }));
    expect(screen.getByText("Are you sure?")).toBeTruthy();
    expect(screen.getByText("Are you sure you want to do this action?")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(callsOf("signs_delete")).toHaveLength(0);

    await userEvent.click(within(row).getByRole("button", { name: "delete" }));
    await userEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(await screen.findByText("Sign deleted successfully")).toBeTruthy();
    expect(callsOf("signs_delete")).toEqual([{ id: "id-20" }]);
    expect(await screen.findByText("1 - 20 / 20")).toBeTruthy();
    expect(callsOf("signs_list").at(-1)).toEqual({ search: "", page: 1 });
  });

  it("sends the surgeries' search text under models", async () => {
    installCatalog("surgeries", "count", [{ id: "s1", name: "Appendectomy" }], "models");
    renderScreen(<CatalogTab catalog={CATALOGS.surgeries} />);
    await userEvent.type(await screen.findByPlaceholderText("Search surgeries"), "app");
    await waitFor(() => expect(callsOf("surgeries_list").at(-1)).toEqual({ models: "app", page: 1 }));
    expect(await screen.findByText("Appendectomy")).toBeTruthy();
  });

  it("speaks Arabic", async () => {
    installCatalog("drugs", "patientsCount", [{ id: "d1", name: "باراسيتامول" }]);
    renderScreen(<CatalogTab catalog={CATALOGS.drugs} />, "ar");
    expect(await screen.findByText("باراسيتامول")).toBeTruthy();
    expect(screen.getByRole("button", { name: "اضافة دواء" })).toBeTruthy();
    expect(screen.getByText("الاسم")).toBeTruthy();
  });
});

describe("the clinic-data page", () => {
  it("opens on tests and starts a tab afresh when it is chosen again", async () => {
    backend.installStation();
    installCatalog("tests", "mentionCount", numbered(3));
    installCatalog("drugs", "patientsCount", [{ id: "d1", name: "Aspirin" }]);
    renderScreen(<ClinicDataPage />);
    expect(await screen.findByText("Test 1")).toBeTruthy();
    await userEvent.type(screen.getByPlaceholderText("Search tests"), "2");
    await waitFor(() => expect(screen.queryByText("Test 1")).toBeNull());

    await userEvent.click(screen.getByRole("tab", { name: "Drugs" }));
    expect(await screen.findByText("Aspirin")).toBeTruthy();
    expect(screen.queryByPlaceholderText("Search tests")).toBeNull();
    await userEvent.click(screen.getByRole("tab", { name: "Tests" }));
    expect(((await screen.findByPlaceholderText("Search tests")) as HTMLInputElement).value).toBe("");
    expect(await screen.findByText("Test 1")).toBeTruthy();
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual([
      "Tests",
      "Chronic illnesses",
      "Allergies",
      "Surgeries",
      "Hospitals",
      "Complaints",
      "Signs",
      "Diagnoses",
      "Drugs",
    ]);
  });
});

describe("the review-of-systems settings tab", () => {
  it("switches through the back end and shows the stored flags", async () => {
    const systems = [
      {
        id: "s1",
        name: "Eyes",
        isActive: true,
        symptoms: [
          { id: "y1", label: "Redness", isActive: true },
          { id: "y2", label: "Itching", isActive: false },
        ],
      },
    ];
    backend.replies.set("systems_list", () => structuredClone(systems));
    backend.replies.set("systems_set_system_is_active", (args) => {
      systems[0].isActive = args.isActive as boolean;
      return null;
    });
    backend.replies.set("symptoms_set_symptom_is_active", (args) => {
      systems[0].symptoms.filter((s) => s.id === args.id).forEach((s) => (s.isActive = args.isActive as boolean));
      return null;
    });
    renderScreen(<ReviewOfSystemsSettingsView />);
    await userEvent.click(await screen.findByRole("button", { name: /Eyes/ }));
    const redness = (await screen.findByRole("switch", { name: "Redness" })) as HTMLInputElement;
    expect(redness.checked).toBe(true);
    expect((screen.getByRole("switch", { name: "Itching" }) as HTMLInputElement).checked).toBe(false);

    await userEvent.click(redness);
    await waitFor(() => expect((screen.getByRole("switch", { name: "Redness" }) as HTMLInputElement).checked).toBe(false));
    expect(callsOf("symptoms_set_symptom_is_active")).toEqual([{ id: "y1", isActive: false }]);

    await userEvent.click(screen.getByRole("switch", { name: "Active" }));
    await waitFor(() => expect((screen.getByRole("switch", { name: "Redness" }) as HTMLInputElement).disabled).toBe(true));
    expect(callsOf("systems_set_system_is_active")).toEqual([{ id: "s1", isActive: false }]);
    expect((screen.getByRole("switch", { name: "Itching" }) as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByRole("switch", { name: "Itching" }) as HTMLInputElement).checked).toBe(false);
  });

  it("shows the empty paper when no system is stored, and keeps the switch when a change fails", async () => {
    backend.replies.set("systems_list", () => []);
    const { container } = renderScreen(<ReviewOfSystemsSettingsView />);
    await waitFor(() => expect(callsOf("systems_list")).toHaveLength(1));
    expect(container.querySelectorAll("[role=switch]")).toHaveLength(0);

    cleanup();
    backend.replies.set("systems_list", () => [{ id: "s1", name: "Ears", isActive: true, symptoms: [] }]);
    backend.replies.set("systems_set_system_is_active", () => Promise.reject("database is locked"));
    renderScreen(<ReviewOfSystemsSettingsView />);
    await userEvent.click(await screen.findByRole("button", { name: /Ears/ }));
    await userEvent.click(await screen.findByRole("switch", { name: "Active" }));
    await act(async () => undefined);
    expect((screen.getByRole("switch", { name: "Active" }) as HTMLInputElement).checked).toBe(true);
    expect(callsOf("systems_list")).toHaveLength(2);
  });
});
