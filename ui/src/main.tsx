// The kit's styles first, so the interface's own rules come after them.
import "@mantine/core/styles.css";
import "@mantine/dates/styles.css";
import "@mantine/notifications/styles.css";
import "mantine-datatable/styles.css";
import "./shell/global.css";

import { fetchPiece } from "./shell/lazyPiece";
import { sendStartUpCommands } from "./shell/startUpCommands";

// The entry script stays small: the start-up commands leave at once, and their answers come in
// while the interface's own script is fetched and compiled.
sendStartUpCommands();
void fetchPiece(() => import("./shell/mount")).then(({ mount }) => mount(document.getElementById("root")!));
