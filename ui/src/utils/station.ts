/**
 * The station's own settings that the interface needs: the online-services addresses, the clinic
 * account's token and the maker's contact data. They live outside the database (the platform keeps
 * them), so a station without them simply skips the online steps.
 */
export type StationSettings = {
  /** Cloud API base address, HTTPS, no trailing slash. */
  cloudUrl: string | null;
  /** Relay server socket address (wss). */
  relayUrl: string | null;
  /** The clinic account's token, sent to the relay and the cloud API as they expect. */
  accountToken: string | null;
  supportPhone: string | null;
  demoVideoUrl: string | null;
  /** Whether the clinic account identifier is set: without it no secretary station can pair. */
  hasAccountId: boolean;
};

export const emptyStationSettings: StationSettings = {
  cloudUrl: null,
  relayUrl: null,
  accountToken: null,
  supportPhone: null,
  demoVideoUrl: null,
  // Unknown until read: nothing is said of a missing identifier before the settings come.
  hasAccountId: true,
};

let current: StationSettings = emptyStationSettings;

export function setStationSettings(settings: StationSettings): void {
  current = settings;
}

export function stationSettings(): StationSettings {
  return current;
}
