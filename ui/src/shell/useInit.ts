import { useDirection } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { useSetAtom } from "jotai";
import { useCallback } from "react";
import {
  activeSessionAtom,
  appDataAtom,
  frequenciesAtom,
  labConnectionIdAtom,
  medicationsAtom,
  pharmacyConnectionIdAtom,
  rxSettingsAtom,
  settingsAtom,
  socketAtom,
} from "../atoms";
import { useI18n } from "../i18n";
import { app, httpFetch, loadStationSettings } from "../plugins";
import { isMainWindow } from "../plugins/windows";
import { setStationSettings } from "../utils/station";
import { url } from "../utils/url";
import { isTransportFailure } from "../ipc/transportFailure";
import { commands } from "./backend";
import { startUpCommand } from "./startUpCommands";
import { useStringLocalStorage } from "./useStringLocalStorage";

/** The order the medication picker falls back to when the stored one is refused. */
export const FALLBACK_MEDICATIONS_SORT = "name ASC";

/**
 * The medication names in the stored order. An order the back end refuses (one written by an
 * earlier build, say) gives way to "name ASC", which is stored instead; a call that could not be
 * made is not a refusal and changes nothing.
 */
export async function loadMedicationNames(sortBy: string, storeSort: (sort: string) => void): Promise<string[]> {
  let medications;
  try {
    medications = await commands.medicationsListAll(sortBy);
  } catch (error) {
    if (isTransportFailure(error) || sortBy === FALLBACK_MEDICATIONS_SORT) throw error;
    medications = await commands.medicationsListAll(FALLBACK_MEDICATIONS_SORT);
    storeSort(FALLBACK_MEDICATIONS_SORT);
  }
  return medications.map((medication) => medication.name);
}

// The loader must not wait without end on an online service that does not answer.
const CLOUD_TIMEOUT_MS = 5000;

/** The id of the first connection of a cloud list, "" when there is none. */
export function firstConnectionId(body: string): string {
  const list: unknown = JSON.parse(body);
  if (!Array.isArray(list) || list.length === 0) return "";
  const first: unknown = list[0];
  if (first && typeof first === "object" && "id" in first && typeof first.id === "string") return first.id;
  return "";
}

async function connectionId(path: string, token: string): Promise<string> {
  const response = await httpFetch(url.server(path), {
    headers: { Authorization: `Bearer ${token}` },
    timeoutMs: CLOUD_TIMEOUT_MS,
  });
  return firstConnectionId(response.text);
}

/**
 * Registers the start-up loaders in the query cache and returns the start function, which loads the
 * application data, settings and active session side by side, then opens the relay socket and looks
 * up the laboratory and pharmacy connections (each online step only when the station has its address).
 */
export function useInit(): () => Promise<void> {
  const { setLocale } = useI18n();
  const { setDirection } = useDirection();
  const setAppData = useSetAtom(appDataAtom);
  const setSettings = useSetAtom(settingsAtom);
  const setRxSettings = useSetAtom(rxSettingsAtom);
  const setFrequencies = useSetAtom(frequenciesAtom);
  const setMedications = useSetAtom(medicationsAtom);
  const setActiveSession = useSetAtom(activeSessionAtom);
  const setSocket = useSetAtom(socketAtom);
  const setLabConnectionId = useSetAtom(labConnectionIdAtom);
  const setPharmacyConnectionId = useSetAtom(pharmacyConnectionIdAtom);
  const [medicationsSortBy, storeMedicationsSort] = useStringLocalStorage("medicationsSortBy", "mentions DESC");

  const loadSettings = useCallback(async () => {
    const settings = await startUpCommand("getSettings");
    setSettings(settings);
    setLocale(settings.locale.toLowerCase());
    setDirection(settings.locale === "ar" ? "rtl" : "ltr");
    return null;
  }, [setSettings, setLocale, setDirection]);

  const loadActiveSession = useCallback(async () => {
    setActiveSession(await startUpCommand("visitsActiveSession"));
    return null;
  }, [setActiveSession]);

  useQuery({ queryKey: ["getSettings"], queryFn: loadSettings });
  useQuery({
    queryKey: ["getRxSettings"],
    queryFn: async () => {
      setRxSettings(await startUpCommand("getRxSettings"));
      return null;
    },
  });
  useQuery({
    queryKey: ["frequenciesList"],
    queryFn: async () => {
      setFrequencies(await startUpCommand("frequenciesList"));
      return null;
    },
  });
  useQuery({
    queryKey: ["medicationsListAll"],
    queryFn: async () => {
      setMedications(await loadMedicationNames(medicationsSortBy, storeMedicationsSort));
      return null;
    },
  });
  useQuery({ queryKey: ["visitsActiveSession"], queryFn: loadActiveSession, refetchOnWindowFocus: false });

  return useCallback(async () => {
    // The station's own settings are read whatever becomes of the steps below (the help page shows them).
    const stationLoad = loadStationSettings().then((station) => {
      setStationSettings(station);
      return station;
    });
    // The three local loads leave together; the online steps follow once all three have landed.
    await Promise.all([startUpCommand("appData").then(setAppData), loadSettings(), loadActiveSession()]);

    const station = await stationLoad;
    const token = station.accountToken ?? "";
    // Only the main window opens the relay connection, so that what arrives is stored once.
    if (station.relayUrl && isMainWindow()) {
      const [version, { io }] = await Promise.all([app.version(), import("socket.io-client")]);
      setSocket(io(station.relayUrl, { query: { token, version } }));
    }
    if (station.cloudUrl) {
      setLabConnectionId(await connectionId("/connections/doctor-lab", token));
      setPharmacyConnectionId(await connectionId("/connections/doctor-pharmacy", token));
    }
  }, [setAppData, loadSettings, loadActiveSession, setSocket, setLabConnectionId, setPharmacyConnectionId]);
}
