import { Checkbox, Combobox, Group, ScrollArea, Text } from "@mantine/core";
import { IconPlus } from "@tabler/icons-react";
import type { Option } from "../utils/lists";

/** The value of the option that creates an entry from the typed text. */
export const CREATE_OPTION = "$create";

/** The option that creates an entry named after the typed text. */
export function CreateOption({ label, search }: { label: string; search: string }) {
  return (
    <Combobox.Option value={CREATE_OPTION}>
      <Group gap={4} wrap="nowrap">
        <IconPlus size={14} />
        {`${label} ${search}`}
      </Group>
    </Combobox.Option>
  );
}

/** One option of a multiple choice with its check box, ticked while chosen. */
export function CheckedOption({ option, checked }: { option: Option; checked: boolean }) {
  return (
    <Combobox.Option value={option.value} active={checked}>
      <Group gap="sm" wrap="nowrap">
        <Checkbox checked={checked} onChange={() => undefined} tabIndex={-1} style={{ pointerEvents: "none" }} aria-hidden />
        <span dir="auto">{option.label}</span>
      </Group>
    </Combobox.Option>
  );
}

type CheckedOptionsProps = {
  matches: Option[];
  chosen: string[];
  search: string;
  withCreate: boolean;
  createLabel: string;
  emptyText: string;
  maxHeight: number;
};

/** The options of a multiple choice, each with its check box, then the create option. */
export function CheckedOptions({ matches, chosen, search, withCreate, createLabel, emptyText, maxHeight }: CheckedOptionsProps) {
  return (
    <Combobox.Options>
      {matches.length > 0 || search ? (
        <ScrollArea.Autosize mah={maxHeight} type="scroll">
          {matches.map((option) => (
            <CheckedOption key={option.value} option={option} checked={chosen.includes(option.value)} />
          ))}
          {withCreate && <CreateOption label={createLabel} search={search} />}
        </ScrollArea.Autosize>
      ) : (
        <Combobox.Empty>
          <Text size="sm" c="gray" ta="center">
            {emptyText}
          </Text>
        </Combobox.Empty>
      )}
    </Combobox.Options>
  );
}
