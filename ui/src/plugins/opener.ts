/**
 * Opening with the desktop: a stored file (a paper) with its default application, and a web, mail
 * or telephone link with the desktop's handler. The program checks both: files only inside the
 * application folder, links only of those kinds.
 */
import { invoke } from "../shell/backend";

export const opener = {
  /** Opens a file of the application folder (an absolute path) with the desktop's default application. */
  openPath: (path: string) => invoke<null>("plugin:opener|open_path", { path }),
};

export const shell = {
  /** Opens an http, https, mailto or tel link with the desktop's handler. */
  open: (link: string) => invoke<null>("plugin:shell|open", { path: link }),
};
