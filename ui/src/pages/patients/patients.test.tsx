// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import dayjs from "dayjs";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Patient, PatientCreateOrUpdate } from "../../bindings";
import * as backend from "../../test/fakeBackend";
import { defaultSettings, renderPage } from "../../test/providers";
import { translatorFor } from "../../i18n/translate";
import { catalogName } from "../../utils/catalogNames";
import {
  PATIENT_EMPTY,
  birthDayError,
  initialFormValues,
  leadingInteger,
  patientRecord,
  phoneNumberError,
  wholeNumber,
} from "./patientForm";
import { medicalLines, personalLines } from "./patientInfo";

vi.mock("../../ipc", async () => {
  const fake = await import("../../test/fakeBackend");
  return { ...fake, once: fake.listen };
});

const { PatientsFormView } = await import("./PatientsFormView");
const { PapersView } = await import("./PapersView");
const { PatientsPage, chatLink } = await import("./PatientsPage");

const t = translatorFor("en");

beforeEach(() => {
  backend.reset();
  for (const catalog of ["chronic_illnesses", "allergies", "surgeries", "drugs"]) {
    backend.replies.set(`${catalog}_list_all`, () => [{ id: `${catalog}-1`, name: `Known ${catalog}` }]);
    backend.replies.set(`${catalog}_create`, () => null);
  }
});
afterEach(cleanup);

describe("the values a patient is saved with", () => {
  it.each([
    ["3 kids", 3, 0],
    ["", 0, 0],
    ["abc", 0, 0],
    ["4", 4, 4],
    ["2.7", 2, 2],
    ["99999999999", 2147483647, 2147483647],
  ])("the count %j is sent as %d children and %d pregnancies", (typed, children, pregnancies) => {
    expect(leadingInteger(typed)).toBe(children);
    expect(wholeNumber(typed)).toBe(pregnancies);
  });

  it("sends the birth day's local start of day in UTC, and never a creation time", () => {
    const record = patientRecord(initialFormValues(), "2000-01-01", "id-1");
    expect(record.birthDate).toBe(dayjs("2000-01-01").startOf("day").utc().format("YYYY-MM-DDTHH:mm:ss+00:00"));
    expect(record).toMatchObject({ id: "id-1", createdAt: null, gender: "Male", weight: 0, maritalStatus: "NotSpecified", illnessesNames: [] });
  });

  it("starts from the patient's truthy values and the defaults for the rest", () => {
    const values = initialFormValues({ ...PATIENT_EMPTY, fullName: "Sara", gender: "Female", bloodType: "", numberChildren: 2, allergiesNames: ["Dust"] });
    expect(values).toMatchObject({ fullName: "Sara", gender: "Female", bloodType: "NotSpecified", numberChildren: "2", numberPregnancies: "0", allergiesNames: ["Dust"] });
  });

  it.each([
    [null, "Please select the patient's birth date"],
    ["", "Please select the patient's birth date"],
    ["not a day", "The birth date must be a day between 150 years ago and today"],
    [dayjs().add(1, "day").format("YYYY-MM-DD"), "The birth date must be a day between 150 years ago and today"],
    [dayjs().subtract(151, "year").format("YYYY-MM-DD"), "The birth date must be a day between 150 years ago and today"],
    [dayjs().format("YYYY-MM-DD"), null],
    ["1950-06-30", null],
  ])("the birth day %j is refused with %j", (day, message) => {
    expect(birthDayError(t, day)).toBe(message);
  });

  it.each([
    ["", null],
    ["07701234567", null],
    ["+9647801234567", null],
    ["+44 20 7946 0958", null],
    ["12ab", "This phone number is not valid"],
    ["0770", "This phone number is not valid"],
    ["٠٠٠", "This phone number is not valid"],
  ])("the phone number %j gives %j", (phone, message) => {
    expect(phoneNumberError(t, phone)).toBe(message);
  });

  it("keeps blanks and Arabic commas of a created name but no comma", () => {
    expect(catalogName(" Diabetes, type 2")).toBe(" Diabetes type 2");
    expect(catalogName("السكري، النوع الثاني")).toBe("السكري، النوع الثاني");
  });
});

function renderForm(element: React.ReactElement, { path = "/patients/add", fields = defaultSettings.patientFields } = {}) {
  return renderPage(
    <MemoryRouter initialEntries={["/patients", path]} initialIndex={1}>
      <Routes>
        <Route path="/patients" element={<div data-testid="patients-list" />} />
        <Route path="/patients/add" element={element} />
      </Routes>
    </MemoryRouter>,
    { settings: { ...defaultSettings, patientFields: fields } },
  );
}

// The form draws itself again after every key, which is most of what these tests take: no pause
// between keys, and a plain field gets its whole text as one change.
const typist = () => userEvent.setup({ delay: null });

function fill(field: HTMLElement, text: string) {
  fireEvent.change(field, { target: { value: text } });
}

function sentRecords(command: string): PatientCreateOrUpdate[] {
  return backend.calls.filter((call) => call.name === command).map((call) => call.args.data as PatientCreateOrUpdate);
}

describe("the patient form", () => {
  it("shows the settings' fields and saves a new patient once, with the defaults and the typed values", async () => {
    let answer: (value: null) => void = () => undefined;
    backend.replies.set("patients_create", () => new Promise((resolve) => (answer = resolve)));
    renderForm(<PatientsFormView submitLabel="Add patient" />);
    const user = typist();
    expect(screen.queryByLabelText("Weight")).toBeNull();
    expect(screen.queryByLabelText("Smoker")).toBeNull();
    fill(screen.getByLabelText(/Full name/), "Sara Ali");
    await user.type(screen.getByLabelText("Chronic illnesses"), "Asthma, mild{Enter}");
    const save = screen.getByRole("button", { name: "Add patient" });
    // Two presses before the first save has answered.
    fireEvent.click(save);
    fireEvent.click(save);
    await waitFor(() => expect(sentRecords("patients_create")).toHaveLength(1));
    await act(async () => answer(null));
    await screen.findByTestId("patients-list");
    expect(sentRecords("patients_create")).toHaveLength(1);
    const [record] = sentRecords("patients_create");
    expect(record).toMatchObject({ fullName: "Sara Ali", illnessesNames: ["Asthma mild"], weight: 0, height: 0, numberChildren: 0 });
    expect(record.birthDate).toBe(dayjs("2000").startOf("day").utc().format("YYYY-MM-DDTHH:mm:ss+00:00"));
    expect(backend.calls.find((call) => call.name === "patients_create")?.args.openSession).toBe(false);
    expect(backend.calls.find((call) => call.name === "chronic_illnesses_create")?.args.data).toMatchObject({ name: "Asthma mild" });
    await screen.findByText("Patient saved successfully");
  });

  it("opens a visit when it was reached to add a patient for the consultation", async () => {
    backend.replies.set("patients_create", () => null);
    renderForm(<PatientsFormView submitLabel="Add patient" />, { path: "/patients/add?type=Diagnoses" });
    fill(screen.getByLabelText(/Full name/), "Omar");
    fireEvent.click(screen.getByRole("button", { name: "Add patient" }));
    await waitFor(() => expect(backend.calls.find((call) => call.name === "patients_create")?.args.openSession).toBe(true));
  });

  it("refuses an empty name, a phone number that is none and an impossible or empty birth date, keeping what was typed", async () => {
    backend.replies.set("patients_create", () => null);
    renderForm(<PatientsFormView submitLabel="Add patient" />);
    const user = typist();
    fill(screen.getByLabelText("Phone number"), "12ab");
    fill(screen.getByLabelText("Address"), "Mosul");
    const age = screen.getByTestId("patient-age");
    await user.clear(age);
    await user.type(age, "200");
    fireEvent.click(screen.getByRole("button", { name: "Add patient" }));
    await screen.findByText("Please write the patient's full name");
    screen.getByText("This phone number is not valid");
    screen.getByText("The birth date must be a day between 150 years ago and today");
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    fireEvent.click(screen.getByRole("button", { name: "Add patient" }));
    await screen.findByText("Please select the patient's birth date");
    expect(sentRecords("patients_create")).toHaveLength(0);
    expect((screen.getByLabelText("Phone number") as HTMLInputElement).value).toBe("12ab");
    expect((screen.getByLabelText("Address") as HTMLInputElement).value).toBe("Mosul");

    // Mended, the same form saves.
    fill(screen.getByLabelText(/Full name/), "Huda");
    fill(screen.getByLabelText("Phone number"), "07801234567");
    await user.type(age, "30");
    fireEvent.click(screen.getByRole("button", { name: "Add patient" }));
    await waitFor(() => expect(sentRecords("patients_create")).toHaveLength(1));
    const [record] = sentRecords("patients_create");
    expect(record).toMatchObject({ fullName: "Huda", phoneNumber: "07801234567", address: "Mosul" });
    expect(dayjs().diff(dayjs(record.birthDate), "year")).toBe(30);
  });

  it("does not refuse a stored phone number that the form does not show", async () => {
    backend.replies.set("patients_update", () => null);
    const onSuccess = vi.fn();
    const patient: Patient = { ...PATIENT_EMPTY, id: "p-1", fullName: "Old", phoneNumber: "12", job: "Teacher", createdAt: "2024-01-01T00:00:00+00:00" };
    renderForm(<PatientsFormView patient={patient} submitLabel="Edit" showOnlyField="job" onSuccess={onSuccess} />);
    const job = screen.getByLabelText("Job");
    expect(screen.queryByLabelText(/Full name/)).toBeNull();
    fill(job, "Engineer");
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    await waitFor(() => expect(onSuccess).toHaveBeenCalledTimes(1));
    const [record] = sentRecords("patients_update");
    expect(record).toMatchObject({ id: "p-1", fullName: "Old", phoneNumber: "12", job: "Engineer", createdAt: null });
    // Closed through the callback: the form's page is still on screen.
    expect(screen.queryByTestId("patients-list")).toBeNull();
  });
});

describe("the patient aside's lines", () => {
  const every = [
    "fullName", "gender", "birthDate", "phoneNumber", "address", "maritalStatus", "job", "weight", "height", "isSmoker",
    "isAlcoholic", "bloodType", "isPregnant", "isBreastfeeding", "hadIvf", "hadIui", "numberChildren", "numberPregnancies",
    "numberMiscarriages", "babyFeedingMethod", "babyBirthMethod", "chronicIllnesses", "allergies", "surgeries", "drugHistory", "fileCode",
  ];

  it.each([
    ["Male", false],
    ["Female", true],
  ])("for a %s patient with every field, pregnancy lines shown: %s", (gender, shown) => {
    const keys = personalLines(t, { ...PATIENT_EMPTY, gender }, every).map((line) => line.key);
    for (const key of ["isPregnant", "numberPregnancies", "numberMiscarriages", "hadIvf", "hadIui"]) expect(keys.includes(key)).toBe(shown);
    expect(keys).toContain("isBreastfeeding");
    expect(keys.at(-1)).toBe("bmi");
  });

  it("reads the BMI with one decimal only when weight and height are both known", () => {
    const bmi = (weight: number, height: number, fields = every) =>
      personalLines(t, { ...PATIENT_EMPTY, weight, height }, fields).find((line) => line.key === "bmi")?.value;
    expect(bmi(70, 175)).toBe("22.9");
    expect(bmi(70, 0)).toBe("Not specified");
    expect(bmi(70, 175, ["weight"])).toBeUndefined();
  });

  it("shows the medical lists as badges, greyed when empty, without a pencil", () => {
    const lines = medicalLines(t, { ...PATIENT_EMPTY, allergiesNames: ["Dust"] }, ["allergies", "drugHistory"]);
    expect(lines.map((line) => [line.key, line.value, line.notSpecified, line.field])).toEqual([
      ["allergies", ["Dust"], false, undefined],
      ["drugHistory", [], true, undefined],
    ]);
  });
});

describe("the papers table and viewer", () => {
  const paper = (id: string, tests: string[], datetime: string) => ({
    id,
    note: "",
    datetime,
    filePath: `/data/app/main/assets/papers/paper-${id}.${id === "c" ? "pdf" : "jpg"}`,
    connectionId: "",
    tests,
  });

  it("badges the tests (or their absence), opens the viewer on the row, and deletes after confirmation", async () => {
    let papers = [paper("a", [], "2024-03-05T10:00:00+00:00"), paper("b", [""], "2024-02-01T10:00:00+00:00"), paper("c", ["CBC", "Lipid profile"], "2024-01-02T10:00:00+00:00")];
    backend.replies.set("papers_list", () => papers);
    backend.replies.set("papers_delete", (args) => {
      papers = papers.filter((p) => p.id !== args.id);
      return null;
    });
    backend.replies.set("plugin:opener|open_path", () => null);
    renderPage(<PapersView patientId="p-1" />);
    const table = await screen.findByTestId("papers-table");
    const rows = within(table).getAllByRole("row").slice(1);
    expect(rows.map((row) => row.textContent)).toEqual(["Not specified2024-3-5", "Not specified2024-2-1", "CBCLipid profile2024-1-2"]);

    fireEvent.click(rows[2]);
    const slide = await screen.findByTestId("paper-slide");
    expect(slide.dataset.paper).toBe("c");
    expect(slide.querySelector("iframe")?.getAttribute("src")).toBe(`/asset?path=${encodeURIComponent(papers[2].filePath)}&token=test-token`);
    fireEvent.click(within(slide).getByRole("button", { name: "Open" }));
    await waitFor(() => expect(backend.calls.find((call) => call.name === "plugin:opener|open_path")?.args).toEqual({ path: papers[2].filePath }));

    fireEvent.click(within(slide).getByRole("button", { name: "Delete" }));
    fireEvent.click(await screen.findByRole("button", { name: "Confirm" }));
    await screen.findByText("Medical paper deleted successfully");
    // The last paper gone, the viewer shows the one before it.
    await waitFor(() => expect(screen.getByTestId("paper-slide").dataset.paper).toBe("b"));
    expect(screen.getByTestId("paper-slide").querySelector("img")).not.toBeNull();
  });

  it("says so when the patient has no paper", async () => {
    backend.replies.set("papers_list", () => []);
    renderPage(<PapersView patientId="p-1" />);
    await screen.findByText("No medical paper available for this patient");
  });
});

describe("the patients page", () => {
  it.each([
    ["07701234567", "https://wa.me/9647701234567"],
    ["+964 780 123 4567", "https://wa.me/9647801234567"],
    ["12ab", null],
    ["", null],
  ])("chats with %j at %j", (phone, link) => {
    expect(chatLink(phone)).toBe(link);
  });

  it("asks for the next page, and starts again from page 1 when the search changes", async () => {
    backend.replies.set("patients_statistics", () => ({ allPatients: 45, thisMonthPatients: 3, dailyPatients: [] }));
    backend.replies.set("patients_list", (args) => ({
      data: Array.from({ length: args.page === 3 ? 5 : 20 }, (_, i) => ({ ...PATIENT_EMPTY, id: `p-${args.page}-${i}`, fullName: `P ${i}` })),
      page: args.page,
      pageSize: 20,
      totalPages: 3,
      totalItems: 45,
    }));
    renderPage(
      <MemoryRouter>
        <PatientsPage />
      </MemoryRouter>,
    );
    const lastList = () => backend.calls.filter((call) => call.name === "patients_list").at(-1)?.args;
    await screen.findByText("1 - 20 / 45");
    expect(lastList()).toEqual({ page: 1, search: "", sortBy: "full_name ASC" });
    fireEvent.click(screen.getByRole("button", { name: "3" }));
    await screen.findByText("41 - 45 / 45");
    await userEvent.setup().type(screen.getByPlaceholderText("Search for patient"), "a");
    await waitFor(() => expect(lastList()).toEqual({ page: 1, search: "a", sortBy: "full_name ASC" }));
    fireEvent.click(screen.getByTestId("sort-direction"));
    await waitFor(() => expect(lastList()).toEqual({ page: 1, search: "a", sortBy: "full_name DESC" }));
  });
});
