import { DataTable, type DataTableColumn } from "mantine-datatable";
import { PAGE_SIZE } from "../utils/constants";
import { useKeepPageInList } from "../utils/paging";

export type PagedTableProps<T> = {
  /** The page on screen, as the back end answered it. */
  reply: { data: T[]; totalItems: number } | undefined;
  page: number;
  onPageChange: (page: number) => void;
  columns: DataTableColumn<T>[];
  withColumnBorders?: boolean;
};

/** One page of a paged list with its page buttons; a page emptied by a delete gives way to the last page. */
export function PagedTable<T extends { id: string }>({ reply, page, onPageChange, columns, withColumnBorders }: PagedTableProps<T>) {
  useKeepPageInList(page, onPageChange, reply);
  return (
    <DataTable<T>
      withRowBorders
      withTableBorder
      withColumnBorders={withColumnBorders}
      borderRadius="md"
      minHeight={200}
      idAccessor="id"
      records={reply?.data ?? []}
      page={page}
      onPageChange={onPageChange}
      totalRecords={reply?.totalItems ?? 0}
      recordsPerPage={PAGE_SIZE}
      columns={columns}
    />
  );
}
