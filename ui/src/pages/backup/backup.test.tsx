// @vitest-environment jsdom
import { notifications } from "@mantine/notifications";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import dayjs from "dayjs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as backend from "../../test/fakeBackend";
import { renderPage } from "../../test/providers";
import { FIRST_START_KEY, LAST_BACKUP_KEY, shouldBackup } from "./backupReminder";

vi.mock("../../shell/backend", () => import("../../test/fakeBackend"));
vi.mock("../../ipc", () => import("../../test/fakeBackend"));

const { DataBackupView } = await import("./DataBackupView");
const { Backup } = await import("./Backup");

beforeEach(() => {
  backend.reset();
  localStorage.clear();
  window.__QUILLON_DESKTOP__ = { label: "main" };
  backend.serveAfterRestart();
});
afterEach(() => {
  cleanup();
  notifications.clean();
  delete window.__QUILLON_DESKTOP__;
  vi.restoreAllMocks();
});

describe("the backup reminder", () => {
  const now = "2026-03-12T09:00:00+03:00";
  const firstStart = "2026-03-11T09:00:00+03:00";
  it.each([
    ["", true],
    ["2026-03-11T09:00:00+03:00", false],
    ["2026-03-05T09:00:01+03:00", false],
    ["2026-03-05T09:00:00+03:00", true],
    ["2025-12-01T00:00:00+00:00", true],
  ])("after the last export %j it warns: %s", (lastBackup, warns) => {
    expect(shouldBackup(lastBackup, firstStart, now)).toBe(warns);
  });

  it.each([
    ["2026-03-11T09:00:00+03:00", false],
    ["2026-03-05T09:00:01+03:00", false],
    ["2026-03-05T09:00:00+03:00", true],
  ])("without an export, it counts from the first start %j and warns: %s", (start, warns) => {
    expect(shouldBackup(undefined, start, now)).toBe(warns);
  });

  it.each([
    ["en", "Backup", "Haven't done any backup before"],
    ["ar", "النسخ الاحتياطي", "لم يتم إجراء أي نسخ احتياطي من قبل"],
  ])("on a fresh profile (%s) says no backup was made, stores only the first start, and does not warn yet", async (locale, button, notice) => {
    renderPage(
      <>
        <Backup />
        <DataBackupView />
      </>,
      { locale },
    );
    expect(localStorage.getItem(LAST_BACKUP_KEY)).toBeNull();
    const stored = JSON.parse(localStorage.getItem(FIRST_START_KEY)!);
    expect(Math.abs(dayjs(stored).diff(dayjs(), "second"))).toBeLessThan(5);
    expect(stored).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00$/);
    expect(screen.getByTestId("backup-button").dataset.warning).toBeUndefined();
    expect(screen.getByTestId("last-backup-date").textContent).toBe(notice);
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect((await screen.findByTestId("last-backup")).textContent).toBe(notice);
  });

  it("a later start keeps the first start's time", () => {
    localStorage.setItem(FIRST_START_KEY, JSON.stringify("2020-01-01T00:00:00+00:00"));
    renderPage(<Backup />);
    expect(JSON.parse(localStorage.getItem(FIRST_START_KEY)!)).toBe("2020-01-01T00:00:00+00:00");
    expect(screen.getByTestId("backup-button").dataset.warning).toBe("true");
  });

  it("with an empty stored value warns at once and says there was no backup", () => {
    localStorage.setItem(LAST_BACKUP_KEY, JSON.stringify(""));
    renderPage(
      <>
        <Backup />
        <DataBackupView />
      </>,
    );
    expect(screen.getByTestId("backup-button").dataset.warning).toBe("true");
    expect(screen.getByTestId("last-backup-date").textContent).toBe("Haven't done any backup before");
  });
});

describe("the time of the last backup", () => {
  it.each([
    ["en", "Last backup a few seconds ago", "Backup"],
    ["ar", "آخر نسخة احتياطية منذ ثانية واحدة", "النسخ الاحتياطي"],
  ])("is said in the interface language (%s)", async (locale, text, button) => {
    localStorage.setItem(LAST_BACKUP_KEY, JSON.stringify(dayjs().format()));
    renderPage(<Backup />, { locale });
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect((await screen.findByTestId("last-backup")).textContent).toBe(text);
  });
});

describe("export and restore", () => {
  it("an export stores its time and says where the archive is", async () => {
    localStorage.setItem(LAST_BACKUP_KEY, JSON.stringify("2020-01-01T00:00:00+00:00"));
    backend.replies.set("export_backup", () => null);
    renderPage(<DataBackupView />);
    expect(screen.getByTestId("last-backup-date").textContent).toBe("2020-01-01");
    fireEvent.click(screen.getByTestId("export-backup"));
    expect(await screen.findByText("Backup completed successfully, you can find the backup file on desktop")).toBeTruthy();
    expect(screen.getByTestId("last-backup-date").textContent).toBe(dayjs().format("YYYY-MM-DD"));
  });

  it("a failed export says why and keeps the time of the last one", async () => {
    localStorage.setItem(LAST_BACKUP_KEY, JSON.stringify("2020-01-01T00:00:00+00:00"));
    backend.replies.set("export_backup", () => Promise.reject("Could not write into /home/doctor/Desktop: Permission denied"));
    renderPage(<DataBackupView />);
    fireEvent.click(screen.getByTestId("export-backup"));
    expect(await screen.findByText("Could not write into /home/doctor/Desktop: Permission denied")).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(LAST_BACKUP_KEY)!)).toBe("2020-01-01T00:00:00+00:00");
  });

  it("a restore asks for confirmation, then stages the archive and restarts", async () => {
    backend.replies.set("plugin:dialog|open", () => "/home/doctor/Desktop/tellaro-quillon-backup-2026-03-05T10-07-09.zip");
    backend.replies.set("restore_backup", () => null);
    backend.replies.set("plugin:process|restart", () => null);
    renderPage(<DataBackupView />);
    fireEvent.click(screen.getByTestId("restore-backup"));
    fireEvent.click(await screen.findByText("Confirm"));
    await vi.waitFor(() => expect(backend.calls.map((call) => call.name)).toContain("plugin:process|restart"));
    expect(backend.calls.map((call) => call.name)).toEqual(["plugin:dialog|open", "restore_backup", "plugin:process|restart"]);
    expect(await screen.findByText("Restarting the program...")).toBeTruthy();
    await vi.waitFor(() => expect(globalThis.fetch).toHaveBeenCalledTimes(2));
    expect(backend.calls[0].args).toEqual({ options: { multiple: false } });
    expect(backend.calls[1].args).toEqual({ filePath: "/home/doctor/Desktop/tellaro-quillon-backup-2026-03-05T10-07-09.zip" });
  });

  it.each([
    ["en", "Confirm", "notes.zip could not be restored: it is not a backup archive of this program"],
    ["ar", "تأكيد", "تعذّرت استعادة الملف notes.zip: ليس ملف نسخة احتياطية من هذا البرنامج"],
  ])("a refused archive is reported in %s by the name of the picked file, and nothing restarts", async (locale, confirm, notice) => {
    const refusal = "/home/doctor/.local/share/main/.temp/upload-1.zip is not a backup archive: Not a zip archive";
    backend.replies.set("plugin:dialog|open", () => "/home/doctor/notes.zip");
    backend.replies.set("restore_backup", () => Promise.reject(refusal));
    renderPage(<DataBackupView />, { locale });
    fireEvent.click(screen.getByTestId("restore-backup"));
    fireEvent.click(await screen.findByText(confirm));
    expect(await screen.findByText(notice)).toBeTruthy();
    expect(screen.queryByText(refusal)).toBeNull();
    expect(backend.calls.map((call) => call.name)).not.toContain("plugin:process|restart");
  });

  it.each([
    ["the file dialog", () => null, false],
    ["the confirmation", () => "/home/doctor/backup.zip", true],
  ])("cancelling %s starts no restore", async (_, chosen, cancelConfirmation) => {
    backend.replies.set("plugin:dialog|open", chosen);
    renderPage(<DataBackupView />);
    fireEvent.click(screen.getByTestId("restore-backup"));
    if (cancelConfirmation) fireEvent.click(await screen.findByText("Cancel"));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(backend.calls.map((call) => call.name)).toEqual(["plugin:dialog|open"]);
  });
});

describe("the medications import", () => {
  function chooseMedications() {
    fireEvent.click(screen.getByRole("button", { name: "Upload" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Medications" }));
  }
  const loading = () => screen.getByRole("button", { name: "Upload" }).hasAttribute("data-loading");

  it("shows its loader only once a file was chosen, then imports it and says so", async () => {
    let choose: (path: string) => void = () => undefined;
    backend.replies.set("plugin:dialog|open", () => new Promise((resolve) => (choose = resolve)));
    let finish: () => void = () => undefined;
    backend.replies.set("upload_data", () => new Promise((resolve) => (finish = () => resolve(null))));
    renderPage(<DataBackupView />);
    chooseMedications();
    await vi.waitFor(() => expect(backend.calls).toHaveLength(1));
    expect(backend.calls[0].args).toEqual({ options: { filters: [{ name: "TextFile", extensions: ["txt"] }], multiple: false } });
    expect(loading()).toBe(false);

    await act(async () => choose("/home/doctor/medications.txt"));
    await vi.waitFor(() => expect(loading()).toBe(true));
    expect(backend.calls[1]).toEqual({ name: "upload_data", args: { filePath: "/home/doctor/medications.txt", dataType: "Medications" } });
    await act(async () => finish());
    expect(await screen.findByText("Uploaded successfully")).toBeTruthy();
    expect(loading()).toBe(false);
  });

  it("a cancelled file dialog shows nothing and calls nothing", async () => {
    backend.replies.set("plugin:dialog|open", () => null);
    renderPage(<DataBackupView />);
    chooseMedications();
    expect(loading()).toBe(false);
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(loading()).toBe(false);
    expect(backend.calls.map((call) => call.name)).toEqual(["plugin:dialog|open"]);
    expect(screen.queryByText("Uploaded successfully")).toBeNull();
  });
});
