export function chunk<T>(items: readonly T[], size: number): T[][] {
  if (size <= 0) throw new Error("Size must be greater than 0");
  const pieces: T[][] = [];
  for (let i = 0; i < items.length; i += size) pieces.push(items.slice(i, i + size));
  return pieces;
}

export type Option = { value: string; label: string; shortcut?: string | null };

/** Options matching the typed text, best first: exact label, label prefix, shortcut, label substring. */
export function getMatches<T extends Option>(options: readonly T[], query: string, limit: number): T[] {
  const q = query.trim().toLowerCase();
  const relevance = (option: T): number => {
    const label = option.label.toLowerCase();
    const shortcut = (option.shortcut ?? "").toLowerCase();
    if (label === q) return 3;
    if (label.startsWith(q)) return 2;
    if (shortcut.includes(q)) return 1;
    if (label.includes(q)) return 0;
    return -1;
  };
  return options
    .map((option, index) => ({ option, index, score: relevance(option) }))
    .filter((entry) => entry.score >= 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .slice(0, Math.max(0, limit))
    .map((entry) => entry.option);
}
