/** Writing files through the program: only inside the application's assets folder. */
import { invoke } from "../shell/backend";

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let start = 0; start < bytes.length; start += step) {
    binary += String.fromCharCode(...bytes.subarray(start, start + step));
  }
  return btoa(binary);
}

export const fsPlugin = {
  /** Writes `bytes` to `path` (absolute, inside the assets folder), replacing what was there. */
  writeFile: (path: string, bytes: Uint8Array) => invoke<null>("plugin:fs|write_file", { path, data: toBase64(bytes) }),
};
