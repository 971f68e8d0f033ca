// The kit's styles first, so the interface's own rules come after them.
import "@mantine/core/styles.css";
import "@mantine/dates/styles.css";
import "@mantine/notifications/styles.css";
import "mantine-datatable/styles.css";
import "./shell/global.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Core } from "./shell/Core";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Core />
  </StrictMode>,
);
