import { Provider as AtomStore } from "jotai";
import { Suspense } from "react";
import { BrowserRouter } from "react-router";
import { I18n } from "../i18n";
import { App } from "./App";
import { LAZY_FRAME_SLOTS } from "./lazyFrameSlots";
import { lazyPiece } from "./lazyPiece";
import { QueryCacheProvider } from "./QueryCacheProvider";
import { FrameSlotsProvider } from "./slots";
import { ThemeProviders } from "./ThemeProviders";

// The chat drawer opens only on demand: its piece follows the first screen.
const Chat = lazyPiece(() => import("../pages/link/Chat"), "Chat");

/** The root: translations > query cache > router > kit providers > the gate and the chat. */
export function Core() {
  // One atom store per window's interface.
  return (
    <AtomStore>
      <I18n>
        <QueryCacheProvider>
          <BrowserRouter>
            <ThemeProviders>
              <FrameSlotsProvider value={LAZY_FRAME_SLOTS}>
                <App />
              </FrameSlotsProvider>
              <Suspense fallback={null}>
                <Chat />
              </Suspense>
            </ThemeProviders>
          </BrowserRouter>
        </QueryCacheProvider>
      </I18n>
    </AtomStore>
  );
}
