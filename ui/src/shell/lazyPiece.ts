import { lazy, type ComponentType } from "react";

/**
 * A piece that cannot be fetched names files of another build: the program was updated while this
 * page stayed open. The page is loaded anew, once, to get the current build.
 */
const RELOADED_KEY = "quillon-reloaded-for-build";

export function fetchPiece<M>(load: () => Promise<M>, reload = () => window.location.reload()): Promise<M> {
  return load().then(
    (module) => {
      sessionStorage.removeItem(RELOADED_KEY);
      return module;
    },
    (error: unknown) => {
      if (!sessionStorage.getItem(RELOADED_KEY)) {
        sessionStorage.setItem(RELOADED_KEY, "1");
        reload();
      }
      throw error;
    },
  );
}

/** Component `name` of a piece of the build fetched when it is first rendered (inside a Suspense). */
export function lazyPiece<M extends Record<K, ComponentType<P>>, K extends keyof M & string, P extends object = object>(
  load: () => Promise<M>,
  name: K,
) {
  return lazy(() => fetchPiece(load).then((module) => ({ default: module[name] as ComponentType<P> })));
}
