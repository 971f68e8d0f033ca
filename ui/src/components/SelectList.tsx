import { Combobox, Title, useCombobox } from "@mantine/core";
import type { Option } from "../utils/lists";
import { CheckedOption } from "./CreatableOptions";
import { toggleValue } from "./multiSelection";
import classes from "./SelectList.module.css";

export type SelectListProps = { data: Option[]; value: string[]; onChange: (value: string[]) => void; title: string };

/** An always-open checklist under a title. */
export function SelectList({ data, value, onChange, title }: SelectListProps) {
  const combobox = useCombobox();
  return (
    <div>
      <Title order={4} mb="xs" dir="auto">
        {title}
      </Title>
      <Combobox store={combobox} onOptionSubmit={(chosen) => onChange(toggleValue(value, chosen))}>
        <div className={classes.list}>
          <Combobox.Options>
            {data.map((option) => (
              <CheckedOption key={option.value} option={option} checked={value.includes(option.value)} />
            ))}
          </Combobox.Options>
        </div>
      </Combobox>
    </div>
  );
}
