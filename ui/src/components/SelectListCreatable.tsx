import { Combobox, Pill, PillsInput, useCombobox } from "@mantine/core";
import { useEffect, type ReactNode } from "react";
import type { Option } from "../utils/lists";
import { useCreatableSelection } from "./multiSelection";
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
  const { search, setSearch, submit, remove, dropLastOnBackspace, options } = useCreatableSelection({ data, value, onChange, onCreate, limit: 100 });

  useEffect(() => {
    if (search) combobox.selectFirstOption();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the store is a new object at every render; only a change of the text highlights the first option
  }, [search]);

  return (
    <Combobox store={combobox} onOptionSubmit={(chosen) => void submit(chosen)}>
      <Combobox.EventsTarget>
        <PillsInput label={label} classNames={{ input: classes.joinedInput }}>
          <Pill.Group>
            {value.map((item) => (
              <Pill key={item} withRemoveButton onRemove={() => remove(item)}>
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
              onKeyDown={dropLastOnBackspace}
            />
          </Pill.Group>
        </PillsInput>
      </Combobox.EventsTarget>
      <div className={classes.joinedList}>
        <CheckedOptions
          {...options}
          createLabel={createLabel}
          emptyText={writeSometingAndHitEnter}
          maxHeight={dropDownMaxHeight}
        />
      </div>
    </Combobox>
  );
}
