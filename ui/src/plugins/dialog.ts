/**
 * The file dialog. In the desktop program it is the system's file chooser and gives the chosen
 * file's path. In a plain browser the page picks the file itself and uploads it to the program,
 * which keeps it under main/.temp and gives that path, so callers get a path either way.
 */
import { windowToken } from "../ipc";
import { invoke } from "../shell/backend";
import { isDesktopWindow } from "./windows";

export type DialogFilter = { name: string; extensions: string[] };
export type OpenDialogOptions = { title?: string; filters?: DialogFilter[] };

/** The `accept` attribute of a file input for the dialog's filters ("" accepts every file). */
export function acceptOf(filters: DialogFilter[] = []): string {
  return filters.flatMap((filter) => filter.extensions.map((extension) => `.${extension}`)).join(",");
}

function pickInPage(filters?: DialogFilter[]): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = acceptOf(filters);
    input.style.display = "none";
    const done = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener("change", () => done(input.files?.[0] ?? null), { once: true });
    input.addEventListener("cancel", () => done(null), { once: true });
    document.body.appendChild(input);
    input.click();
  });
}

/** Sends a file picked in the page to the program; resolves with the path it was stored at. */
export async function uploadPickedFile(file: File): Promise<string> {
  const response = await fetch(`/upload?name=${encodeURIComponent(file.name)}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${windowToken()}`, "Content-Type": "application/octet-stream" },
    body: file,
  });
  const value: unknown = await response.json();
  if (!response.ok) throw value;
  return value as string;
}

/**
 * A chosen file: its name as the doctor knows it, and the path the back end reads. In a plain
 * browser the file is uploaded only when its path is asked for, so that a file chosen and then
 * not used (a cancelled confirmation) is never sent.
 */
export type PickedFile = { name: string; path: () => Promise<string> };

/** One file chosen by the doctor; null when the dialog was cancelled. */
export async function pickFile(options: OpenDialogOptions = {}): Promise<PickedFile | null> {
  if (isDesktopWindow()) {
    const path = await invoke<string | null>("plugin:dialog|open", { options: { ...options, multiple: false } });
    return path === null ? null : { path: () => Promise.resolve(path), name: path.split(/[\\/]/).pop() ?? path };
  }
  const file = await pickInPage(options.filters);
  // An upload is stored under a name of the program's: the page keeps the one the doctor picked.
  return file ? { path: () => uploadPickedFile(file), name: file.name } : null;
}

/** One file chosen by the doctor, as a path the back end can read; null when the dialog was cancelled. */
export async function openFileDialog(options: OpenDialogOptions = {}): Promise<string | null> {
  const file = await pickFile(options);
  return file ? file.path() : null;
}
