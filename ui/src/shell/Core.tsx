import { Provider as AtomStore } from "jotai";
import { BrowserRouter } from "react-router";
import { I18n } from "../i18n";
import { Chat } from "../pages/link";
import { App } from "./App";
import { FRAME_SLOTS } from "./frameSlots";
import { QueryCacheProvider } from "./QueryCacheProvider";
import { FrameSlotsProvider } from "./slots";
import { ThemeProviders } from "./ThemeProviders";

/** The root: translations > query cache > router > kit providers > the gate and the chat. */
export function Core() {
  // One atom store per window's interface.
  return (
    <AtomStore>
      <I18n>
        <QueryCacheProvider>
          <BrowserRouter>
            <ThemeProviders>
              <FrameSlotsProvider value={FRAME_SLOTS}>
                <App />
              </FrameSlotsProvider>
              <Chat />
            </ThemeProviders>
          </BrowserRouter>
        </QueryCacheProvider>
      </I18n>
    </AtomStore>
  );
}
