import { ActionIcon, Group, Select } from "@mantine/core";
import { IconArrowDown, IconArrowUp } from "@tabler/icons-react";
import { useEffect, useState } from "react";
import type { Option } from "../utils/lists";

export type SortDirection = "ASC" | "DESC";

export type SortInputProps = { data: Option[]; onChange: (sort: string) => void; placeholder?: string };

/** A column and a direction, reported as "<column> <ASC|DESC>" when shown and on every change. */
export function SortInput({ data, onChange, placeholder }: SortInputProps) {
  const [column, setColumn] = useState(data[0]?.value ?? "");
  const [direction, setDirection] = useState<SortDirection>("ASC");

  useEffect(() => {
    onChange(`${column} ${direction}`);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- callers pass a new onChange at every render; only a new choice is reported
  }, [column, direction]);

  return (
    <Group gap="xs" wrap="nowrap" w={200}>
      <Select
        className="fg-1"
        variant="filled"
        data={data}
        value={column || null}
        placeholder={placeholder}
        onChange={(next) => setColumn(next ?? "")}
      />
      <ActionIcon
        size={36}
        variant="light"
        color="gray"
        data-testid="sort-direction"
        onClick={() => setDirection((d) => (d === "ASC" ? "DESC" : "ASC"))}
        aria-label={direction}
      >
        {direction === "ASC" ? <IconArrowDown size={18} /> : <IconArrowUp size={18} />}
      </ActionIcon>
    </Group>
  );
}
