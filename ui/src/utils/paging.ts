import { useEffect, useState } from "react";
import { PAGE_SIZE } from "./constants";

/** One page of a paged list as the back end answers it. */
export type PageReply = { data: unknown[]; totalItems: number };

/** The last page of a list of `totalItems` rows, counted with the constant page size; at least 1. */
export function lastPage(totalItems: number): number {
  return Math.max(1, Math.ceil(totalItems / PAGE_SIZE));
}

/**
 * The page to show once a reply has come: a page past the end of the list (after a delete
 * emptied the last page) gives way to the list's last page; any other page stays.
 */
export function pageThatExists(page: number, reply: PageReply | undefined): number {
  if (!reply || reply.data.length > 0 || page <= 1) return page;
  return Math.min(page, lastPage(reply.totalItems));
}

/** Moves to the list's last page when a reply shows the page asked for no longer exists. */
export function useKeepPageInList(page: number, setPage: (page: number) => void, reply: PageReply | undefined) {
  useEffect(() => {
    const target = pageThatExists(page, reply);
    if (target !== page) setPage(target);
  }, [page, reply, setPage]);
}

/** The page of a paged list, starting at 1; `fromFirstPage` wraps a setter so a new search, sort or filter starts again from page 1. */
export function usePage() {
  const [page, setPage] = useState(1);
  const fromFirstPage =
    <T>(set: (value: T) => void) =>
    (value: T) => {
      set(value);
      setPage(1);
    };
  return { page, setPage, fromFirstPage };
}
