import { commands } from "./backend";

/**
 * The start-up loads that need nothing from the interface. The entry script sends them before the
 * interface's own script has come in, so their answers are on the way while it loads; each answer
 * goes to the first loader that asks for it, and later loads call the back end anew.
 */
const START_UP = {
  appData: () => commands.appData(),
  getSettings: () => commands.getSettings(),
  visitsActiveSession: () => commands.visitsActiveSession(),
  getRxSettings: () => commands.getRxSettings(),
  frequenciesList: () => commands.frequenciesList(),
};

type StartUpName = keyof typeof START_UP;
type Answer<N extends StartUpName> = ReturnType<(typeof START_UP)[N]>;

const sent = new Map<StartUpName, Promise<unknown>>();

export function sendStartUpCommands(): void {
  for (const name of Object.keys(START_UP) as StartUpName[]) {
    const answer = START_UP[name]();
    // A refusal is for the loader to handle when it asks; until then it is not an unhandled one.
    answer.catch(() => undefined);
    sent.set(name, answer);
  }
}

/** The answer of start-up command `name`: the one sent ahead, the first time, else a new call. */
export function startUpCommand<N extends StartUpName>(name: N): Answer<N> {
  const early = sent.get(name);
  sent.delete(name);
  return (early ?? START_UP[name]()) as Answer<N>;
}
