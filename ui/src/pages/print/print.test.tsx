// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as backend from "../../test/fakeBackend";
import { defaultRxSettings, renderPage } from "../../test/providers";
import {
  assetUrl,
  fontFamilyOf,
  footerLines,
  headerColors,
  layoutMode,
  printedDate,
  returnDateText,
  templateSource,
} from "./layout";
import { PRINT_KEYS, printKind, readStoredRecord, storePrintRequest } from "../../utils/print/printRequest";
import type { PrintPatient, PrintPrescription, PrintVisit } from "../../utils/print/types";

vi.mock("../../shell/backend", () => import("../../test/fakeBackend"));
vi.mock("../../ipc", () => import("../../test/fakeBackend"));

// The PDF reader as far as the layout uses it: an A5 page (420 x 595 points) that draws nothing.
const pdfReader = vi.hoisted(() => {
  const drawn: { width: number; height: number }[] = [];
  const page = {
    getViewport: ({ scale }: { scale: number }) => ({ width: 420 * scale, height: 595 * scale }),
    render: ({ canvas }: { canvas: HTMLCanvasElement }) => {
      drawn.push({ width: canvas.width, height: canvas.height });
      return { promise: Promise.resolve() };
    },
  };
  return {
    drawn,
    GlobalWorkerOptions: { workerSrc: "" },
    getDocument: () => ({ promise: Promise.resolve({ getPage: async () => page, destroy: async () => undefined }) }),
  };
});
vi.mock("pdfjs-dist", () => pdfReader);

const { PrintPaperLayout, PRINT_DELAY_MS } = await import("./PrintPaperLayout");
const { prescriptionContent, reportContent, htmlBlocks } = await import("./PrintPaperContents");
const { oneBlock, PrintFlowView } = await import("./flow");
const { paginate, pagesOf } = await import("./pagination");
const { PrescriptionPrintPage, ReportPrintPage } = await import("./PrintPages");
const { usePrint } = await import("../../utils/print/usePrint");

const patient: PrintPatient = { fullName: "سارة أحمد", gender: "Female", birthDate: null };
const prescription: PrintPrescription = {
  note: "بعد الأكل",
  medications: [
    { id: "1", name: "Amoxicillin", frequency: "ثلاث مرات يومياً", note: "" },
    { id: "2", name: "Paracetamol", frequency: "عند الحاجة", note: "x4" },
  ],
};
const visit: PrintVisit = {
  id: "v",
  heartRate: 88,
  temperature: 37.5,
  bloodPressureSystolic: 120,
  bloodPressureDiastolic: 80,
  bloodSugar: 100,
  spo2: 99,
  weight: 76,
  height: 180,
  diagnosesNames: ["Otitis", "Fever"],
  returnDate: "2026-03-11",
};

function setPath(path: string) {
  window.history.replaceState(null, "", path);
}

beforeEach(() => {
  backend.reset();
  localStorage.clear();
  setPath("/settings");
  delete window.__QUILLON_DESKTOP__;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a print request", () => {
  it.each([
    [{ report: "<p>r</p>", prescription }, "/print/report", "Report"],
    [{ report: "", instructions: "<p>i</p>", prescription }, "/print/instructions", "Instructions"],
    [{ prescription, requestedTests: { note: "", tests: ["CBC"] } }, "/print/prescriptions", "Prescriptions"],
    [{ requestedTests: { note: "", tests: ["CBC"] } }, "/print/requested-tests", "Requested Tests"],
  ])("picks its page by the first part it holds (%#)", (request, route, title) => {
    expect(printKind(request)).toEqual({ route, title });
  });

  it("without any part opens nothing", () => {
    expect(printKind({ patient })).toBeNull();
  });

  it("writes all seven keys, so nothing of an earlier request survives", () => {
    storePrintRequest({ dir: "rtl", report: "<p>old</p>", patient, visit });
    storePrintRequest({ prescription });
    expect(localStorage.getItem(PRINT_KEYS.dir)).toBe("ltr");
    expect(localStorage.getItem(PRINT_KEYS.report)).toBe("");
    expect(localStorage.getItem(PRINT_KEYS.instructions)).toBe("");
    expect(localStorage.getItem(PRINT_KEYS.visit)).toBe('""');
    expect(localStorage.getItem(PRINT_KEYS.patient)).toBe('""');
    expect(localStorage.getItem("requested-tests")).toBe('""');
    expect(readStoredRecord(localStorage.getItem(PRINT_KEYS.prescription))).toEqual(prescription);
    expect(readStoredRecord(localStorage.getItem(PRINT_KEYS.visit))).toBeNull();
    expect(readStoredRecord("not json")).toBeNull();
    expect(readStoredRecord(null)).toBeNull();
  });

  it("opens the print window in a browser with window.open", () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    function Caller() {
      const print = usePrint();
      return <button onClick={() => print({ patient, prescription })}>print</button>;
    }
    render(<Caller />);
    act(() => screen.getByText("print").click());
    expect(open).toHaveBeenCalledWith("/print/prescriptions", "print", expect.stringContaining("width=559,height=794"));
  });

  it("asks the desktop program for the print window, 559 x 794 at the page's route", async () => {
    window.__QUILLON_DESKTOP__ = { label: "main" };
    backend.replies.set("plugin:webview|create_webview_window", () => null);
    function Caller() {
      const print = usePrint();
      return <button onClick={() => print({ report: "<p>x</p>", patient })}>print</button>;
    }
    render(<Caller />);
    act(() => screen.getByText("print").click());
    await vi.waitFor(() => expect(backend.calls).toHaveLength(1));
    expect(backend.calls[0]).toEqual({
      name: "plugin:webview|create_webview_window",
      args: {
        options: { label: "print", url: "/print/report", title: "Report", width: 559, height: 794, focus: true, center: true },
      },
    });
  });
});

describe("the page's layout rules", () => {
  it("reads modes, themes, fonts and footer lines as stored", () => {
    expect(["Base", "Predesigned", "Designless", "", "Other"].map(layoutMode)).toEqual([
      "Base",
      "Predesigned",
      "Designless",
      "Base",
      "Base",
    ]);
    expect(headerColors("Light")).toEqual({ background: "gray.1", text: "gray.8", badge: "gray.7" });
    expect(headerColors("Dark")).toEqual({ background: "gray.8", text: "gray.1", badge: "gray.4" });
    expect(headerColors("")).toEqual(headerColors("Dark"));
    expect(fontFamilyOf("Default")).toBeUndefined();
    expect(fontFamilyOf("Noto Kufi Arabic")).toBe("Noto Kufi Arabic");
    const lines = footerLines({
      ...defaultRxSettings,
      address: "بغداد",
      showAddress: true,
      phoneNumber: "",
      showPhoneNumber: true,
      legalRegistration: "R-1",
      showLegalRegistration: false,
      footerNote: "مغلق الجمعة",
      showFooterNote: true,
    });
    expect(lines).toEqual([
      { kind: "address", text: "بغداد" },
      { kind: "footerNote", text: "مغلق الجمعة" },
    ]);
    expect(assetUrl("/data/app/main/assets/print-paper-1.png", "t k")).toBe(
      "/asset?path=%2Fdata%2Fapp%2Fmain%2Fassets%2Fprint-paper-1.png&token=t%20k",
    );
  });

  it.each([
    ["Predesigned", "/app/main/assets/print-paper-1.pdf", "pdf"],
    ["Predesigned", "C:\\app\\main\\assets\\print-paper-1.PDF", "pdf"],
    ["Predesigned", "/app/main/assets/print-paper-1.png", "image"],
    ["Predesigned", "/app/main/assets/print-paper-1.pdf.jpg", "image"],
    ["Predesigned", "", "none"],
    ["Designless", "/app/main/assets/print-paper-1.pdf", "none"],
    ["Base", "/app/main/assets/print-paper-1.png", "none"],
  ] as const)("in the %s mode a template %j is drawn as: %s", (mode, path, kind) => {
    const source = templateSource(mode, path, "t");
    expect(source.kind).toBe(kind);
    if (source.kind !== "none") expect(source.url).toBe(assetUrl(path, "t"));
  });

  it("writes dates with Latin digits and Arabic day names", () => {
    expect(printedDate("2026-03-05T10:00:00")).toBe("2026-3-5 خميس");
    expect(returnDateText("2026-03-11")).toBe("11-03-2026 الأربعاء");
  });
});

describe("the A5 page", () => {
  const content = oneBlock("content", <div data-testid="content">content</div>);

  it("in the base mode has the header, the patient banner, the content and the footer", () => {
    renderPage(
      <PrintPaperLayout
        content={content}
        patient={patient}
        settings={{ ...defaultRxSettings, doctorName: "أحمد", certificates: ["بورد عراقي"], address: "بغداد", showAddress: true }}
      />,
    );
    const paper = screen.getByTestId("print-paper");
    expect(paper.dataset.mode).toBe("Base");
    expect(paper.getAttribute("dir")).toBe("ltr");
    expect(paper.style.width).toBe("559px");
    expect(paper.style.height).toBe("794px");
    expect(screen.getByTestId("print-header").getAttribute("dir")).toBe("rtl");
    expect(screen.getByTestId("print-header").dataset.theme).toBe("Dark");
    expect(screen.getByText("أحمد")).toBeTruthy();
    expect(screen.getByTestId("print-certificates").textContent).toBe("بورد عراقي");
    expect(screen.getByTestId("print-patient").dataset.form).toBe("banner");
    // No birth date: the Arabic text for not specified.
    expect(screen.getByTestId("print-patient").textContent).toContain("غير محدد");
    expect(screen.getByTestId("print-footer").textContent).toBe("بغداد");
    expect(screen.getByTestId("content")).toBeTruthy();
  });

  it("shows no badge row without certificates", () => {
    renderPage(<PrintPaperLayout content={content} settings={defaultRxSettings} />);
    expect(screen.queryByTestId("print-certificates")).toBeNull();
    expect(screen.queryByTestId("print-patient")).toBeNull();
  });

  it("in the predesigned mode draws the template through /asset below the content, margin pixels down", () => {
    renderPage(
      <PrintPaperLayout
        content={content}
        patient={patient}
        settings={{ ...defaultRxSettings, printPaperMode: "Predesigned", margin: 125, printPaperTemplatePath: "/app/main/assets/t.png" }}
      />,
    );
    expect(screen.queryByTestId("print-header")).toBeNull();
    expect(screen.queryByTestId("print-footer")).toBeNull();
    const template = screen.getByTestId("print-template") as HTMLImageElement;
    expect(template.getAttribute("src")).toBe("/asset?path=%2Fapp%2Fmain%2Fassets%2Ft.png&token=test-token");
    expect(screen.getByTestId("print-patient").dataset.form).toBe("isolated");
    const column = screen.getByTestId("print-room").parentElement!;
    expect(column.style.paddingTop).toBe("125px");
    // The patient line and the content follow each other without a gap.
    expect(column.style.getPropertyValue("--stack-gap")).toBe("0rem");
  });

  it("in the predesigned mode without a template shows no picture", () => {
    renderPage(<PrintPaperLayout content={content} settings={{ ...defaultRxSettings, printPaperMode: "Predesigned" }} />);
    expect(screen.queryByTestId("print-template")).toBeNull();
  });

  it("in the designless mode has neither header nor footer", () => {
    renderPage(
      <PrintPaperLayout content={content} patient={patient} settings={{ ...defaultRxSettings, printPaperMode: "Designless" }} />,
    );
    expect(screen.queryByTestId("print-header")).toBeNull();
    expect(screen.queryByTestId("print-footer")).toBeNull();
    expect(screen.queryByTestId("print-template")).toBeNull();
    expect(screen.getByTestId("print-patient").dataset.form).toBe("isolated");
  });

  it("with the light theme has a light header", () => {
    renderPage(<PrintPaperLayout content={content} settings={{ ...defaultRxSettings, theme: "Light" }} />);
    expect(screen.getByTestId("print-header").dataset.theme).toBe("Light");
  });
});

describe("cutting the content into pages", () => {
  const spans = (...heights: number[]) => {
    let top = 10;
    return heights.map((height) => {
      const span = { top, bottom: top + height };
      top += height + 12;
      return span;
    });
  };

  it.each([
    { what: "what fits stays on one sheet", heights: [100, 100, 100], room: { first: 400, rest: 600 }, starts: [0] },
    { what: "a block that would pass the first page's foot begins the next", heights: [100, 100, 100, 100], room: { first: 400, rest: 600 }, starts: [0, 3] },
    { what: "later pages, without the header, hold more", heights: Array(10).fill(100), room: { first: 250, rest: 500 }, starts: [0, 2, 6] },
    { what: "a block taller than a page gets a page of its own", heights: [50, 900, 50], room: { first: 400, rest: 400 }, starts: [0, 1, 2] },
    { what: "no block is one page", heights: [], room: { first: 400, rest: 400 }, starts: [0] },
  ])("$what", ({ heights, room, starts }) => {
    expect(paginate(spans(...heights), room, 32)).toEqual(starts);
  });

  it("gives each page its blocks, every block once and in order", () => {
    expect(pagesOf(["a", "b", "c", "d", "e"], [0, 2, 3])).toEqual([["a", "b"], ["c"], ["d", "e"]]);
  });

  it("cuts the doctor's HTML between paragraphs and list items, sanitized, a numbered list counting on", () => {
    const blocks = htmlBlocks('<h3>Diet</h3><p onclick="x()">one</p>loose text<ol><li>a</li><li>b</li><li>c</li></ol><ul><li>only</li></ul><script>y()</script>');
    expect(blocks).toEqual([
      "<h3>Diet</h3>",
      "<p>one</p>",
      "<span>loose text</span>",
      '<ol start="1" data-part="first"><li>a</li></ol>',
      '<ol start="2" data-part="middle"><li>b</li></ol>',
      '<ol start="3" data-part="last"><li>c</li></ol>',
      "<ul><li>only</li></ul>",
    ]);
  });
});

describe("the page contents", () => {
  it("a prescription without a visit shows no measurements, diagnoses or next visit", () => {
    renderPage(<PrintFlowView flow={prescriptionContent({ settings: { ...defaultRxSettings, showVitalSigns: true, showDiagnoses: true }, prescription: prescription })} />);
    expect(screen.queryByTestId("vital-signs")).toBeNull();
    expect(screen.queryByTestId("print-diagnoses")).toBeNull();
    expect(screen.queryByTestId("print-return-date")).toBeNull();
    const rows = screen.getAllByTestId("print-medication");
    expect(rows.map((row) => row.textContent)).toEqual(["Amoxicillinثلاث مرات يومياً", "Paracetamolx4عند الحاجة"]);
    expect(screen.getByTestId("print-note").textContent).toBe("بعد الأكل");
  });

  it("a prescription with a visit shows what the switches ask for and the next visit in Arabic", () => {
    renderPage(<PrintFlowView flow={prescriptionContent({ visit: visit, settings: { ...defaultRxSettings, showVitalSigns: true, showBodyMeasurement: false, showDiagnoses: true }, prescription: { ...prescription, note: "" } })} />);
    expect(screen.getByTestId("vital-temperature").textContent).toBe("37.5");
    expect(screen.queryByTestId("body-measurement")).toBeNull();
    expect(screen.getByTestId("print-diagnoses").textContent).toBe("OtitisFever");
    expect(screen.queryByTestId("print-note")).toBeNull();
    expect(screen.getByTestId("print-return-date").textContent).toBe("الزيارة القادم بتارخ 11-03-2026 الأربعاء");
  });

  it("a report is sanitized and keeps its direction", () => {
    renderPage(<PrintFlowView flow={reportContent('<p onclick="x()">ok</p><script>alert(1)</script><img src=x onerror=y>', "rtl")} />);
    const report = screen.getByTestId("print-report");
    expect(report.getAttribute("dir")).toBe("rtl");
    expect(report.querySelector(".print-block")!.innerHTML).toBe("<p>ok</p>");
  });
});

describe("a print page", () => {
  it("shows Loading... while nothing was asked and never prints", () => {
    vi.useFakeTimers();
    setPath("/print/prescriptions");
    const print = vi.spyOn(window, "print").mockImplementation(() => undefined);
    renderPage(<PrescriptionPrintPage />);
    expect(screen.getByText("Loading...")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1000));
    expect(print).not.toHaveBeenCalled();
  });

  it("waits for the settings of its own window before laying out", async () => {
    setPath("/print/prescriptions");
    storePrintRequest({ patient, prescription });
    const { queryClient } = renderPage(<PrescriptionPrintPage />, { settingsLoaded: false });
    expect(screen.getByText("Loading...")).toBeTruthy();
    await act(async () => {
      queryClient.setQueryData(["getSettings"], null);
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(screen.getByText("Loading...")).toBeTruthy();
    act(() => queryClient.setQueryData(["getRxSettings"], null));
    expect(await screen.findByTestId("print-prescription")).toBeTruthy();
  });

  it("in a browser prints 250 ms after it shows and closes when printing has ended", () => {
    vi.useFakeTimers();
    setPath("/print/report");
    storePrintRequest({ report: "<p>تقرير</p>", patient });
    const print = vi.spyOn(window, "print").mockImplementation(() => undefined);
    const close = vi.spyOn(window, "close").mockImplementation(() => undefined);
    renderPage(<ReportPrintPage />);
    expect(screen.getByTestId("print-report").getAttribute("dir")).toBe("ltr");
    act(() => vi.advanceTimersByTime(PRINT_DELAY_MS - 1));
    expect(print).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(print).toHaveBeenCalledTimes(1);
    expect(close).not.toHaveBeenCalled();
    act(() => void window.dispatchEvent(new Event("afterprint")));
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("in the desktop window prints through the program and then closes its window", async () => {
    vi.useFakeTimers();
    window.__QUILLON_DESKTOP__ = { label: "print" };
    setPath("/print/prescriptions");
    storePrintRequest({ patient, prescription, visit });
    backend.replies.set("plugin:webview|print", () => null);
    backend.replies.set("plugin:window|close", () => null);
    renderPage(<PrescriptionPrintPage />);
    expect(screen.getByTestId("print-prescription")).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
    });
    expect(backend.calls.map((call) => call.name)).toEqual(["plugin:webview|print", "plugin:window|close"]);
  });

  it("with a PDF template draws its first page at the sheet's height and prints only once it shows", async () => {
    setPath("/print/prescriptions");
    storePrintRequest({ patient, prescription });
    const fetched = vi.spyOn(window, "fetch").mockResolvedValue(new Response(new Uint8Array([37, 80, 68, 70])));
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue("data:image/png;base64,UERG");
    const print = vi.spyOn(window, "print").mockImplementation(() => undefined);
    const path = "/app/main/assets/print-paper-2.pdf";
    renderPage(<PrescriptionPrintPage />, {
      rxSettings: { ...defaultRxSettings, printPaperMode: "Predesigned", printPaperTemplatePath: path },
    });
    const template = (await screen.findByTestId("print-template")) as HTMLImageElement;
    expect(template.getAttribute("src")).toBe("data:image/png;base64,UERG");
    expect(fetched).toHaveBeenCalledWith(assetUrl(path, "test-token"));
    expect(pdfReader.drawn.at(-1)).toEqual({ width: 1121, height: 1588 });

    await act(async () => new Promise((resolve) => setTimeout(resolve, PRINT_DELAY_MS + 50)));
    expect(print).not.toHaveBeenCalled();
    fireEvent.load(template);
    await vi.waitFor(() => expect(print).toHaveBeenCalledTimes(1));
  });

  it("with a PDF template that cannot be read prints without a background", async () => {
    setPath("/print/prescriptions");
    storePrintRequest({ patient, prescription });
    vi.spyOn(window, "fetch").mockResolvedValue(new Response("", { status: 404 }));
    const print = vi.spyOn(window, "print").mockImplementation(() => undefined);
    renderPage(<PrescriptionPrintPage />, {
      rxSettings: { ...defaultRxSettings, printPaperMode: "Predesigned", printPaperTemplatePath: "/app/main/assets/print-paper-3.pdf" },
    });
    await vi.waitFor(() => expect(print).toHaveBeenCalledTimes(1));
    expect(screen.queryByTestId("print-template")).toBeNull();
    expect(screen.getByTestId("print-prescription")).toBeTruthy();
  });

  it.each([
    ["loads", true],
    // No broken-image mark on the sheet: it would print.
    ["is no readable picture", false],
  ] as const)("with a picture template that %s prints once it is settled; the picture shown: %s", (_, shown) => {
    const settle = shown ? fireEvent.load : fireEvent.error;
    vi.useFakeTimers();
    setPath("/print/prescriptions");
    storePrintRequest({ patient, prescription });
    const print = vi.spyOn(window, "print").mockImplementation(() => undefined);
    renderPage(<PrescriptionPrintPage />, {
      rxSettings: { ...defaultRxSettings, printPaperMode: "Predesigned", printPaperTemplatePath: "/app/main/assets/t.png" },
    });
    act(() => vi.advanceTimersByTime(PRINT_DELAY_MS * 2));
    expect(print).not.toHaveBeenCalled();
    act(() => void settle(screen.getByTestId("print-template")));
    act(() => vi.advanceTimersByTime(PRINT_DELAY_MS));
    expect(print).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId("print-template") !== null).toBe(shown);
    expect(screen.getByTestId("print-prescription")).toBeTruthy();
  });

  it("drawn as a preview (outside /print) never prints", () => {
    vi.useFakeTimers();
    const print = vi.spyOn(window, "print").mockImplementation(() => undefined);
    renderPage(<PrintPaperLayout content={oneBlock("empty", <div />)} settings={defaultRxSettings} />);
    act(() => vi.advanceTimersByTime(1000));
    expect(print).not.toHaveBeenCalled();
  });
});
