// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { fetchPiece } from "./lazyPiece";

describe("pieces of the build fetched on demand", () => {
  afterEach(() => sessionStorage.clear());

  it("loads the page anew once when a piece cannot be fetched, and not again while it still cannot", async () => {
    const reload = vi.fn();
    const missing = () => Promise.reject(new TypeError("Importing a module script failed."));
    await expect(fetchPiece(missing, reload)).rejects.toThrow("Importing");
    await expect(fetchPiece(missing, reload)).rejects.toThrow("Importing");
    expect(reload).toHaveBeenCalledTimes(1);
    // A piece that comes in again lets a later failure reload once more.
    await expect(fetchPiece(() => Promise.resolve({ piece: 1 }), reload)).resolves.toEqual({ piece: 1 });
    await expect(fetchPiece(missing, reload)).rejects.toThrow("Importing");
    expect(reload).toHaveBeenCalledTimes(2);
  });
});
