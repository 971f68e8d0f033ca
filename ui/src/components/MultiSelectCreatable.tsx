import { Combobox, Pill, PillsInput, useCombobox } from "@mantine/core";
import { useEffect, type ReactNode } from "react";
import type { Option } from "../utils/lists";
import { useCreatableSelection } from "./multiSelection";
import { CheckedOptions } from "./CreatableOptions";
import type { CreateFn } from "./SelectCreatable";

export type MultiSelectCreatableProps = {
  value: string[];
  onChange: (value: string[]) => void;
  onCreate: CreateFn;
  data: Option[];
  label?: ReactNode;
  onBlur?: () => void;
  leftSection?: ReactNode;
  disabled?: boolean;
  dropDownMaxHeight?: number;
  createLabel?: string;
  placeholder?: string;
  writeSometingAndHitEnter?: string;
};

/** A list of values, shown as removable pills, chosen from the ranked options or created. */
export function MultiSelectCreatable({
  value,
  onChange,
  onCreate,
  data,
  label,
  onBlur,
  leftSection,
  disabled = false,
  dropDownMaxHeight = 300,
  createLabel = "Create",
  placeholder = "Pick value",
  writeSometingAndHitEnter = "Write someting and hit enter",
}: MultiSelectCreatableProps) {
  const combobox = useCombobox({ onDropdownClose: () => combobox.resetSelectedOption() });
  const { search, setSearch, submit, remove, dropLastOnBackspace, options } = useCreatableSelection({ data, value, onChange, onCreate, limit: 16 });

  useEffect(() => {
    combobox.selectFirstOption();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the store is a new object at every render; only a change of the text highlights the first option
  }, [search]);

  return (
    <Combobox store={combobox} onOptionSubmit={(chosen) => void submit(chosen)} disabled={disabled}>
      <Combobox.DropdownTarget>
        <PillsInput label={label} leftSection={leftSection} disabled={disabled} onClick={() => combobox.openDropdown()}>
          <Pill.Group>
            {value.map((item) => (
              <Pill
                key={item}
                withRemoveButton={!disabled}
                disabled={disabled}
                onRemove={() => remove(item)}
              >
                {item}
              </Pill>
            ))}
            <Combobox.EventsTarget>
              <PillsInput.Field
                value={search}
                placeholder={placeholder}
                disabled={disabled}
                onFocus={() => combobox.openDropdown()}
                onBlur={() => {
                  combobox.closeDropdown();
                  onBlur?.();
                }}
                onChange={(event) => {
                  combobox.openDropdown();
                  setSearch(event.currentTarget.value);
                }}
                onKeyDown={dropLastOnBackspace}
              />
            </Combobox.EventsTarget>
          </Pill.Group>
        </PillsInput>
      </Combobox.DropdownTarget>
      <Combobox.Dropdown>
        <CheckedOptions
          {...options}
          createLabel={createLabel}
          emptyText={writeSometingAndHitEnter}
          maxHeight={dropDownMaxHeight}
        />
      </Combobox.Dropdown>
    </Combobox>
  );
}
