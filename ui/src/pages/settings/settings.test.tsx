// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { MantineProvider } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { settingsAtom } from "../../atoms";
import * as backend from "../../test/fakeBackend";
import { defaultRxSettings, defaultSettings, renderPage } from "../../test/providers";
import { isTemplateFile, isValidVisitPrice, orderedPatientFields, previewSettings, settingsToSave } from "./settingsForm";

vi.mock("../../shell/backend", () => import("../../test/fakeBackend"));
vi.mock("../../ipc", () => import("../../test/fakeBackend"));

const { GeneralView } = await import("./GeneralView");
const { PatientsFieldsView } = await import("./PatientsFieldsView");
const { PrintLayoutSettingsView } = await import("./PrintLayoutSettingsView");
const { SettingsShell } = await import("../../components/Settings");

beforeEach(() => {
  backend.reset();
  localStorage.clear();
  window.history.replaceState(null, "", "/settings");
});
afterEach(() => {
  cleanup();
  notifications.clean();
  vi.restoreAllMocks();
});

describe("the settings forms' rules", () => {
  it("a General save carries the patient fields of the state at that moment", () => {
    const form = { ...defaultSettings, patientFields: ["fullName", "gender", "job"], locale: "ar" };
    expect(settingsToSave(form, ["fullName", "gender"])).toEqual({ ...form, patientFields: ["fullName", "gender"] });
  });

  it("the editor's preview takes the form's values but the saved template", () => {
    const saved = { ...defaultRxSettings, printPaperTemplatePath: "/saved.png", doctorName: "old" };
    const typed = { ...defaultRxSettings, printPaperTemplatePath: "", doctorName: "new" };
    expect(previewSettings(saved, typed)).toEqual({ ...typed, printPaperTemplatePath: "/saved.png" });
  });

  it("patient fields are written in the table's order", () => {
    expect(orderedPatientFields(new Set(["job", "fullName", "hadIui", "gender"]))).toEqual(["fullName", "gender", "job", "hadIui"]);
  });

  it.each([
    ["/home/doctor/header.png", true],
    ["C:\\Users\\doctor\\HEADER.JPG", true],
    ["/tmp/upload-1.jpeg", true],
    ["/home/doctor/header.pdf", true],
    ["C:\\Users\\doctor\\Letterhead.PDF", true],
    ["/home/doctor/header.gif", false],
    ["/home/doctor/header.pdf.txt", false],
    ["/home/doctor/header.png.exe", false],
    ["/home/doctor/.png", false],
    ["/home/doctor/png", false],
  ])("a template %s is accepted: %s", (path, accepted) => {
    expect(isTemplateFile(path)).toBe(accepted);
  });
});

describe("the General tab", () => {
  it("opens with the default settings", () => {
    renderPage(<GeneralView onSaved={() => undefined} />);
    const form = screen.getByTestId("general-settings");
    expect([...form.querySelectorAll(".mantine-Pill-label")].map((pill) => pill.textContent)).toEqual(["Friday"]);
    expect((within(form).getByLabelText("Consultation price") as HTMLInputElement).value).toBe("0");
    expect(within(form).getByDisplayValue("English")).toBeTruthy();
    const on = (label: string) => (within(form).getByLabelText(label) as HTMLInputElement).checked;
    expect([on("Vital signs"), on("Body measurements"), on("Complaints"), on("Examination"), on("Eyesight examination")]).toEqual([
      true,
      false,
      true,
      true,
      true,
    ]);
  });

  it("saves the form with the patient fields the other tab set meanwhile, then reloads", async () => {
    backend.replies.set("set_settings", () => null);
    const saved = vi.fn();
    const { store } = renderPage(<GeneralView onSaved={saved} />);
    fireEvent.click(screen.getByLabelText("Body measurements"));
    act(() => store.set(settingsAtom, { ...defaultSettings, patientFields: ["fullName", "gender"] }));
    fireEvent.click(screen.getByText("Save"));
    await vi.waitFor(() => expect(saved).toHaveBeenCalledTimes(1));
    expect(backend.calls).toEqual([
      {
        name: "set_settings",
        args: { data: { ...defaultSettings, showBodyMeasurements: true, patientFields: ["fullName", "gender"] } },
      },
    ]);
  });

  it("a refused save shows nothing, keeps the values and does not reload", async () => {
    backend.replies.set("set_settings", () => Promise.reject("invalid args `data` for command `set_settings`"));
    const saved = vi.fn();
    renderPage(<GeneralView onSaved={saved} />);
    fireEvent.click(screen.getByLabelText("Complaints"));
    fireEvent.click(screen.getByText("Save"));
    await vi.waitFor(() => expect(backend.calls).toHaveLength(1));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(saved).not.toHaveBeenCalled();
    expect((screen.getByLabelText("Complaints") as HTMLInputElement).checked).toBe(false);
  });
});

describe("the consultation price", () => {
  it.each([
    [0, true],
    [15000, true],
    [2147483647, true],
    ["", false],
    [1500.5, false],
    [-5000, false],
    [2147483648, false],
  ])("%j can be saved: %s", (price, valid) => {
    expect(isValidVisitPrice(price)).toBe(valid);
  });

  it.each([
    ["en", "", "Save", "Enter a whole amount from 0 to 2,147,483,647"],
    ["ar", "", "حفظ", "أدخل مبلغاً صحيحاً من 0 إلى 2,147,483,647"],
    ["en", "2147483648", "Save", "Enter a whole amount from 0 to 2,147,483,647"],
  ])("(%s) %j is not sent: the field says why", async (locale, typed, save, error) => {
    backend.replies.set("set_settings", () => null);
    const saved = vi.fn();
    renderPage(<GeneralView onSaved={saved} />, { locale });
    const price = screen.getByTestId("general-settings").querySelector("input.mantine-NumberInput-input") as HTMLInputElement;
    fireEvent.change(price, { target: { value: typed } });
    fireEvent.click(screen.getByText(save));
    expect(await screen.findByText(error)).toBeTruthy();
    expect(price.getAttribute("aria-invalid")).toBe("true");
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(backend.calls).toEqual([]);
    expect(saved).not.toHaveBeenCalled();
  });
});

describe("the patient-fields tab", () => {
  it("writes the list once when built and at every switch, and keeps the state in step", async () => {
    backend.replies.set("set_settings_patient_fields", () => null);
    const { store } = renderPage(<PatientsFieldsView />);
    await vi.waitFor(() => expect(backend.calls).toHaveLength(1));
    expect(backend.calls[0].args.data).toEqual(defaultSettings.patientFields);
    const rows = screen.getByTestId("patient-fields");
    expect(within(rows).getAllByText("Always on")).toHaveLength(2);

    fireEvent.click(screen.getByLabelText("Job"));
    await vi.waitFor(() => expect(backend.calls).toHaveLength(2));
    const withoutJob = defaultSettings.patientFields.filter((field) => field !== "job");
    expect(backend.calls[1].args.data).toEqual(withoutJob);
    expect(store.get(settingsAtom).patientFields).toEqual(withoutJob);

    fireEvent.click(screen.getByLabelText("Blood type"));
    await vi.waitFor(() => expect(backend.calls).toHaveLength(3));
    expect(backend.calls[2].args.data).toEqual([...withoutJob.slice(0, 9), "bloodType"]);
  });
});

describe("the settings tabs", () => {
  // Rendered as in the program: the test environment's shortcut would show hidden tabs' effects anyway.
  function Probe({ name, starts }: { name: string; starts: (tab: string) => void }) {
    useEffect(() => starts(name), [name, starts]);
    return <p>{name}</p>;
  }

  function TabsAsShown({ starts }: { starts: (tab: string) => void }) {
    const [tab, setTab] = useState<string | null>("general");
    return (
      <MantineProvider env="default">
        <SettingsShell
          value={tab}
          onChange={setTab}
          items={[
            { value: "general", label: "General", icon: null, content: <Probe name="general" starts={starts} /> },
            { value: "patientFields", label: "Patients fields", icon: null, content: <PatientsFieldsView /> },
            { value: "other", label: "Other", icon: null, content: <Probe name="other" starts={starts} /> },
          ]}
        />
      </MantineProvider>
    );
  }

  it("builds every tab when the page opens, once, whichever tab is shown", async () => {
    backend.replies.set("set_settings_patient_fields", () => null);
    const starts = vi.fn();
    renderPage(<TabsAsShown starts={starts} />);
    await vi.waitFor(() => expect(backend.calls).toHaveLength(1));
    expect(backend.calls[0]).toEqual({ name: "set_settings_patient_fields", args: { data: defaultSettings.patientFields } });
    expect(starts.mock.calls.map(([name]) => name)).toEqual(["general", "other"]);

    for (const name of ["Patients fields", "Other", "General", "Patients fields"]) fireEvent.click(screen.getByRole("tab", { name }));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(backend.calls).toHaveLength(1);
    expect(starts).toHaveBeenCalledTimes(2);
  });
});

describe("the print-layout tab", () => {
  it("prints the sample prescription without a visit", () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    renderPage(<PrintLayoutSettingsView />);
    fireEvent.click(screen.getByTestId("print-sample"));
    expect(open).toHaveBeenCalledWith("/print/prescriptions", "print", expect.any(String));
    expect(localStorage.getItem("visit")).toBe('""');
    const prescription = JSON.parse(localStorage.getItem("prescription")!);
    expect(prescription.medications.map((m: { name: string }) => m.name)).toEqual([
      "First medication",
      "Second medication",
      "Third medication",
      "Forth medication",
    ]);
  });

  it("the editor's preview follows the form; the tab's preview changes only after a save", async () => {
    backend.replies.set("set_rx_settings", () => null);
    backend.replies.set("get_rx_settings", () => ({ ...defaultRxSettings, doctorName: "Dr House" }));
    renderPage(<PrintLayoutSettingsView />);
    fireEvent.click(screen.getByTestId("edit-print-layout"));
    fireEvent.change(screen.getByLabelText("Doctor name"), { target: { value: "Dr House" } });
    const previews = screen.getAllByTestId("print-preview");
    expect(previews).toHaveLength(2);
    expect(within(previews[1]).getByText("Dr House")).toBeTruthy();
    expect(within(previews[0]).queryByText("Dr House")).toBeNull();

    fireEvent.click(screen.getByText("Save"));
    expect(await screen.findByText("Print paper updated successfully")).toBeTruthy();
    expect(backend.calls[0]).toEqual({ name: "set_rx_settings", args: { data: { ...defaultRxSettings, doctorName: "Dr House" } } });
  });

  it("the editor keeps unsaved edits when it is closed and opened again", async () => {
    renderPage(<PrintLayoutSettingsView />);
    fireEvent.click(screen.getByTestId("edit-print-layout"));
    fireEvent.change(screen.getByLabelText("Doctor name"), { target: { value: "Dr Who" } });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await vi.waitFor(() => expect(screen.queryByTestId("print-layout-form")).toBeNull());

    fireEvent.click(screen.getByTestId("edit-print-layout"));
    expect((screen.getByLabelText("Doctor name") as HTMLInputElement).value).toBe("Dr Who");
    expect(within(screen.getAllByTestId("print-preview")[1]).getByText("Dr Who")).toBeTruthy();
    expect(backend.calls).toEqual([]);
  });

  it.each([
    ["en", "Name font size", "Speciality font size"],
    ["ar", "حجم خط الاسم", "حجم خط التخصص"],
  ])("names the font sizes in the interface's language (%s)", (locale, name, speciality) => {
    renderPage(<PrintLayoutSettingsView />, { locale });
    fireEvent.click(screen.getByTestId("edit-print-layout"));
    expect((screen.getByLabelText(name) as HTMLInputElement).value).toBe(String(defaultRxSettings.nameFontSize));
    expect((screen.getByLabelText(speciality) as HTMLInputElement).value).toBe(String(defaultRxSettings.specialityFontSize));
  });

  it("a template of another kind is refused with a notice and nothing is uploaded", async () => {
    window.__QUILLON_DESKTOP__ = { label: "main" };
    backend.replies.set("plugin:dialog|open", () => "/home/doctor/letterhead.docx");
    renderPage(<PrintLayoutSettingsView />);
    fireEvent.click(screen.getByTestId("edit-print-layout"));
    fireEvent.click(screen.getByTestId("upload-template"));
    expect(await screen.findByText("The template must be a PDF, PNG or JPEG file")).toBeTruthy();
    expect(backend.calls.map((call) => call.name)).toEqual(["plugin:dialog|open"]);
    expect(backend.calls[0].args).toEqual({
      options: { filters: [{ name: "PrintPaperTemplate", extensions: ["pdf", "png", "jpg", "jpeg"] }], multiple: false },
    });
    delete window.__QUILLON_DESKTOP__;
  });

  it("a cancelled template dialog calls nothing and says nothing", async () => {
    window.__QUILLON_DESKTOP__ = { label: "main" };
    backend.replies.set("plugin:dialog|open", () => null);
    renderPage(<PrintLayoutSettingsView />);
    fireEvent.click(screen.getByTestId("edit-print-layout"));
    fireEvent.click(screen.getByTestId("upload-template"));
    await vi.waitFor(() => expect(backend.calls).toHaveLength(1));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(screen.queryByText("The template must be a PDF, PNG or JPEG file")).toBeNull();
    expect(screen.queryByText("Template uploaded successfully")).toBeNull();
    delete window.__QUILLON_DESKTOP__;
  });

  it.each(["/home/doctor/letterhead.JPG", "/home/doctor/letterhead.pdf"])("an uploaded template %s is copied and announced", async (path) => {
    window.__QUILLON_DESKTOP__ = { label: "main" };
    backend.replies.set("plugin:dialog|open", () => path);
    backend.replies.set("upload_template", () => null);
    renderPage(<PrintLayoutSettingsView />);
    fireEvent.click(screen.getByTestId("edit-print-layout"));
    fireEvent.click(screen.getByTestId("upload-template"));
    expect(await screen.findByText("Template uploaded successfully")).toBeTruthy();
    expect(backend.calls[1]).toEqual({ name: "upload_template", args: { path } });
    delete window.__QUILLON_DESKTOP__;
  });
});
