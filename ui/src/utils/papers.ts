import type { QueryClient } from "@tanstack/react-query";

/**
 * A paper arrived, was added or was deleted: the lists of papers, and the visit cards that count
 * the papers of their day, are fetched again.
 */
export function invalidatePapers(queryClient: QueryClient): Promise<void> {
  return queryClient.invalidateQueries({
    predicate: (query) => {
      const key = String(query.queryKey[0] ?? "");
      return key.startsWith("papersList") || key === "visitsPatientVisits";
    },
  });
}
