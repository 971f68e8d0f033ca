import { Combobox, Pill, PillsInput, useCombobox } from "@mantine/core";
import { useEffect, useState, type ReactNode } from "react";
import { getMatches, type Option } from "../utils/lists";
import { dropLast, offersCreate, submitChoice } from "./multiSelection";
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
  const [search, setSearch] = useState("");

  useEffect(() => {
    combobox.selectFirstOption();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [search]);

  const matches = getMatches(data, search, 16);
  const withCreate = offersCreate(data, search);

  const submit = async (chosen: string) => {
    onChange(await submitChoice(value, chosen, search, onCreate));
    setSearch("");
  };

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
                onRemove={() => onChange(value.filter((v) => v !== item))}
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
                onKeyDown={(event) => {
                  if (event.key === "Backspace" && search.length === 0 && value.length > 0) {
                    event.preventDefault();
                    onChange(dropLast(value));
                  }
                }}
              />
            </Combobox.EventsTarget>
          </Pill.Group>
        </PillsInput>
      </Combobox.DropdownTarget>
      <Combobox.Dropdown>
        <CheckedOptions
          matches={matches}
          chosen={value}
          search={search}
          withCreate={withCreate}
          createLabel={createLabel}
          emptyText={writeSometingAndHitEnter}
          maxHeight={dropDownMaxHeight}
        />
      </Combobox.Dropdown>
    </Combobox>
  );
}
