// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import dayjs from "dayjs";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OperationCreateOrUpdate, OperationFull } from "../../bindings";
import * as backend from "../../test/fakeBackend";
import { renderPage } from "../../test/providers";
import { PATIENT_EMPTY } from "../patients/patientForm";
import { initialOperationValues, operationCard, operationRecord, rangeOf } from "./operationForm";

vi.mock("../../ipc", async () => {
  const fake = await import("../../test/fakeBackend");
  return { ...fake, once: fake.listen };
});

const { OperationsFormView } = await import("./OperationsFormView");
const { OperationsPage } = await import("./OperationsPages");

const utcOf = (local: dayjs.Dayjs) => local.utc().format("YYYY-MM-DDTHH:mm:ss+00:00");

const patient = { ...PATIENT_EMPTY, id: "p-1", fullName: "Sara Ali", gender: "Female" };
const stored: OperationFull = {
  operation: {
    id: "op-1",
    patientId: "p-1",
    surgeryId: "s-1",
    hospitalId: "h-1",
    assistant: "Dr. Noor",
    anesthetist: "Dr. Sami",
    anesthesia: "General",
    summary: "Line one\nLine two",
    price: 1500000,
    profit: 400000,
    datetime: utcOf(dayjs("2025-03-10").startOf("day")),
    createdAt: "2025-03-01T09:00:00+00:00",
    status: "Scheduled",
  },
  patient,
  surgery: { id: "s-1", name: "Appendectomy" },
  hospital: { id: "h-1", name: "City hospital" },
};

beforeEach(() => {
  backend.reset();
  backend.replies.set("hospitals_list_all", () => [{ id: "h-1", name: "City hospital" }]);
  backend.replies.set("surgeries_list_all", () => [{ id: "s-1", name: "Appendectomy" }]);
  backend.replies.set("hospitals_create", () => null);
  backend.replies.set("surgeries_create", () => null);
  backend.replies.set("operations_create", () => null);
  backend.replies.set("operations_update", () => null);
});
afterEach(cleanup);

const sent = (command: string) => backend.calls.filter((call) => call.name === command).map((call) => call.args.data as OperationCreateOrUpdate);

describe("the operation's values", () => {
  it("sends a chosen day as its local midnight in UTC, and no day as the text the back end stores empty", () => {
    const values = initialOperationValues(patient);
    expect(values).toMatchObject({ patientId: "p-1", status: "Scheduled", price: 0, profit: 0, datetime: "", surgeryName: "" });
    expect(operationRecord(values, "op-9").datetime).toBe("Invalid Date");
    expect(operationRecord({ ...values, datetime: "2025-03-10" }, "op-9").datetime).toBe(utcOf(dayjs("2025-03-10").startOf("day")));
    expect(operationRecord({ ...values, price: "" as unknown as number }, "op-9").price).toBe(0);
  });

  it.each([
    [["2025-03-10", "2025-03-10"], [dayjs("2025-03-10"), dayjs("2025-03-11")]],
    [["2025-03-10", "2025-03-12"], [dayjs("2025-03-10"), dayjs("2025-03-13")]],
    [["2025-03-10", null], [dayjs("2025-03-10"), null]],
    [[null, null], [null, null]],
  ] as const)("the range %j runs over whole local days", ([first, last], [from, to]) => {
    expect(rangeOf(first, last)).toEqual({ from: from && utcOf(from), to: to && utcOf(to) });
  });

  it("makes the card's operation from the whole record", () => {
    expect(operationCard(stored)).toMatchObject({ id: "op-1", surgeryName: "Appendectomy", hospitalName: "City hospital", patientName: "Sara Ali", patientGender: "Female" });
  });
});

describe("the operation form", () => {
  it("edits with every stored value and writes them back unchanged", async () => {
    const onSuccess = vi.fn();
    renderPage(
      <MemoryRouter>
        <OperationsFormView title="Edit surgery" patient={patient} operation={stored} onSuccess={onSuccess} />
      </MemoryRouter>,
    );
    expect((screen.getByLabelText(/Summary/) as HTMLTextAreaElement).value).toBe("Line one\nLine two");
    expect((screen.getByLabelText(/^Patient/) as HTMLInputElement).readOnly).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(onSuccess).toHaveBeenCalledTimes(1));
    const { operation } = stored;
    expect(sent("operations_update")).toEqual([
      {
        id: "op-1",
        patientId: "p-1",
        surgeryName: "Appendectomy",
        hospitalName: "City hospital",
        assistant: operation.assistant,
        anesthetist: operation.anesthetist,
        anesthesia: operation.anesthesia,
        summary: operation.summary,
        price: operation.price,
        profit: operation.profit,
        datetime: operation.datetime,
        createdAt: operation.createdAt,
        status: "Scheduled",
      },
    ]);
    await screen.findByText("Surgery saved successfully");
  });

  it("picks the patient from the list's first page for the typed text, creates a hospital without commas, and saves once", async () => {
    backend.replies.set("patients_list", (args) => ({
      data: args.search === "" || String(args.search).includes("Om") ? [{ ...patient, id: "p-2", fullName: "Omar Said" }] : [],
      page: 1,
      pageSize: 20,
      totalPages: 1,
      totalItems: 1,
    }));
    let answer: () => void = () => undefined;
    backend.replies.set("operations_create", () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    renderPage(
      <MemoryRouter>
        <OperationsFormView title="Add surgery" />
      </MemoryRouter>,
    );
    const user = userEvent.setup();
    const save = screen.getByRole("button", { name: "Save" });
    fireEvent.click(save);
    await screen.findByText("No patient");
    expect(sent("operations_create")).toHaveLength(0);

    await user.type(screen.getByTestId("operation-patient"), "Om");
    await user.click(await screen.findByRole("option", { name: "Omar Said" }));
    await waitFor(() => expect(backend.calls.some((call) => call.name === "patients_list" && call.args.search === "Om" && call.args.page === 1 && call.args.sortBy === "full_name ASC")).toBe(true));
    const hospital = screen.getByLabelText(/Hospital/);
    await user.type(hospital, "Al-Noor, east");
    await user.tab();
    await user.type(screen.getByLabelText(/^Surgery/), "Appendectomy");
    await user.click(await screen.findByRole("option", { name: "Appendectomy" }));
    fireEvent.click(save);
    fireEvent.click(save);
    await waitFor(() => expect(sent("operations_create")).toHaveLength(1));
    answer();
    await screen.findByText("Surgery saved successfully");
    expect(sent("operations_create")).toHaveLength(1);
    expect(sent("operations_create")[0]).toMatchObject({ patientId: "p-2", hospitalName: "Al-Noor east", surgeryName: "Appendectomy", datetime: "Invalid Date" });
    expect(backend.calls.find((call) => call.name === "hospitals_create")?.args.data).toMatchObject({ name: "Al-Noor east" });
  });
});

describe("the operations page", () => {
  it("lists one status page by page and starts again from page 1 when the status changes", async () => {
    const rows = Array.from({ length: 41 }, (_, i) => ({
      id: `op-${i}`,
      patientGender: "Male",
      patientName: `Patient ${String(i).padStart(2, "0")}`,
      patientBirthDate: "",
      surgeryName: "",
      hospitalName: "City",
      price: 1000,
      profit: 200,
      datetime: i === 0 ? "" : "2025-03-10T00:00:00+00:00",
      assistant: "",
      anesthetist: "",
      anesthesia: "",
      summary: "",
      status: "Scheduled",
    }));
    backend.replies.set("operations_statistics", () => ({ mostCommonSurgeries: [], mostCommonHospitals: [{ name: "City", count: 41 }] }));
    backend.replies.set("operations_list", (args) => {
      const matching = args.status === "Scheduled" ? rows : [];
      const offset = ((args.page as number) - 1) * 20;
      return { data: matching.slice(offset, offset + 20), page: args.page, pageSize: 20, totalPages: Math.ceil(matching.length / 20), totalItems: matching.length };
    });
    renderPage(
      <MemoryRouter>
        <OperationsPage />
      </MemoryRouter>,
    );
    // The pager counts the reply's rows (jsdom lays out no table cells to read).
    await screen.findByText("1 - 20 / 41");
    expect(screen.getByText("Statistics will appear once you have data about it")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "3" }));
    await screen.findByText("41 - 41 / 41");
    expect(backend.calls.filter((call) => call.name === "operations_list").at(-1)?.args).toMatchObject({
      page: 3,
      status: "Scheduled",
      sortBy: "datetime ASC",
      duration: { from: null, to: null },
    });
    fireEvent.click(screen.getByTestId("operations-status"));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Finished" }));
    await waitFor(() => expect(backend.calls.filter((call) => call.name === "operations_list").at(-1)?.args).toMatchObject({ page: 1, status: "Finished" }));
  });
});
