import { Combobox, Pill, PillsInput, useCombobox } from "@mantine/core";
import { useEffect, useState, type ReactNode } from "react";
import { getMatches, type Option } from "../utils/lists";
import { dropLast, offersCreate, submitChoice } from "./multiSelection";
import { CheckedOptions } from "./CreatableOptions";
import type { CreateFn } from "./SelectCreatable";
import classes from "./SelectList.module.css";

export type SelectListCreatableProps = {
  label?: ReactNode;
  data: Option[];
  value: string[];
  onChange: (value: string[]) => void;
  onCreate: CreateFn;
  placeholder?: string;
  createLabel?: string;
  dropDownMaxHeight?: number;
  writeSometingAndHitEnter?: string;
};

/** The creatable multi-selection with its ranked option list always shown under the field. */
export function SelectListCreatable({
  label,
  data,
  value,
  onChange,
  onCreate,
  placeholder,
  createLabel = "Create",
  dropDownMaxHeight = 300,
  writeSometingAndHitEnter = "Write someting and hit enter",
}: SelectListCreatableProps) {
  // The list is always shown, so the keys move through it and Enter chooses as in an open dropdown.
  const combobox = useCombobox({ opened: true });
  const [search, setSearch] = useState("");

  useEffect(() => {
    if (search) combobox.selectFirstOption();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [search]);

  const matches = getMatches(data, search, 100);
  const withCreate = offersCreate(data, search);

  const submit = async (chosen: string) => {
    onChange(await submitChoice(value, chosen, search, onCreate));
    setSearch("");
  };

  return (
    <Combobox store={combobox} onOptionSubmit={(chosen) => void submit(chosen)}>
      <Combobox.EventsTarget>
        <PillsInput label={label} classNames={{ input: classes.joinedInput }}>
          <Pill.Group>
            {value.map((item) => (
              <Pill key={item} withRemoveButton onRemove={() => onChange(value.filter((v) => v !== item))}>
                {item}
              </Pill>
            ))}
            <PillsInput.Field
              value={search}
              placeholder={placeholder}
              data-autofocus
              onFocus={() => combobox.focusTarget()}
              onBlur={() => combobox.resetSelectedOption()}
              onChange={(event) => setSearch(event.currentTarget.value)}
              onKeyDown={(event) => {
                if (event.key === "Backspace" && search.length === 0 && value.length > 0) {
                  event.preventDefault();
                  onChange(dropLast(value));
                }
              }}
            />
          </Pill.Group>
        </PillsInput>
      </Combobox.EventsTarget>
      <div className={classes.joinedList}>
        <CheckedOptions
          matches={matches}
          chosen={value}
          search={search}
          withCreate={withCreate}
          createLabel={createLabel}
          emptyText={writeSometingAndHitEnter}
          maxHeight={dropDownMaxHeight}
        />
      </div>
    </Combobox>
  );
}
