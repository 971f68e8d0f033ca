import { Checkbox, Combobox, Group, Title, useCombobox } from "@mantine/core";
import type { Option } from "../utils/lists";
import { toggleValue } from "./multiSelection";
import classes from "./SelectList.module.css";

export type SelectListProps = { data: Option[]; value: string[]; onChange: (value: string[]) => void; title: string };

/** An always-open checklist under a title. */
export function SelectList({ data, value, onChange, title }: SelectListProps) {
  const combobox = useCombobox();
  return (
    <div>
      <Title order={4} mb="xs">
        {title}
      </Title>
      <Combobox store={combobox} onOptionSubmit={(chosen) => onChange(toggleValue(value, chosen))}>
        <div className={classes.list}>
          <Combobox.Options>
            {data.map((option) => (
              <Combobox.Option value={option.value} key={option.value} active={value.includes(option.value)}>
                <Group gap="sm" wrap="nowrap">
                  <Checkbox checked={value.includes(option.value)} onChange={() => undefined} tabIndex={-1} style={{ pointerEvents: "none" }} aria-hidden />
                  <span>{option.label}</span>
                </Group>
              </Combobox.Option>
            ))}
          </Combobox.Options>
        </div>
      </Combobox>
    </div>
  );
}
