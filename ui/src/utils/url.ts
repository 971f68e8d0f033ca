import { stationSettings } from "./station";

export const url = {
  /** The cloud API address of `path` (which starts with "/"); nothing is encoded. Empty without a cloud address. */
  server(path: string): string {
    const base = stationSettings().cloudUrl;
    return base ? `${base}${path}` : "";
  },
};
