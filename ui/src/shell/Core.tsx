import { BrowserRouter } from "react-router";
import { I18n } from "../i18n";
import { App } from "./App";
import { QueryCacheProvider } from "./QueryCacheProvider";
import { Chat } from "./slots";
import { ThemeProviders } from "./ThemeProviders";

export function Core() {
  return (
    <I18n>
      <QueryCacheProvider>
        <BrowserRouter>
          <ThemeProviders>
            <App />
            <Chat />
          </ThemeProviders>
        </BrowserRouter>
      </QueryCacheProvider>
    </I18n>
  );
}
