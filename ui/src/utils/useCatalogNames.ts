import { useQuery } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { catalogName } from "./catalogNames";
import type { Option } from "./lists";

type NamedEntry = { name: string };
type Catalog = {
  /** The query key of the catalog's full list ("allergiesListAll"). */
  key: string;
  listAll: () => Promise<NamedEntry[]>;
  create: (data: { id: string; name: string }) => Promise<void>;
};

/**
 * The names of a catalog as options of a creatable field. A name created here is added to the
 * options at once and sent to the catalog without waiting; the record that uses it links it when
 * it is saved.
 */
export function useCatalogNames({ key, listAll, create }: Catalog) {
  const { data } = useQuery({ queryKey: [key], queryFn: listAll });
  const [created, setCreated] = useState<string[]>([]);
  const options = useMemo<Option[]>(() => {
    const names = [...new Set([...(data ?? []).map((entry) => entry.name), ...created])];
    return names.map((name) => ({ value: name, label: name }));
  }, [data, created]);
  const createName = (typed: string): Option => {
    const name = catalogName(typed);
    setCreated((current) => [...current, name]);
    create({ id: crypto.randomUUID(), name }).catch(() => undefined);
    return { value: name, label: name };
  };
  return { options, createName };
}
