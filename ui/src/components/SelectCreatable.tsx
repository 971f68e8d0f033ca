import { Combobox, Group, InputBase, Kbd, Text, useCombobox, type ComboboxProps } from "@mantine/core";
import { IconCheck } from "@tabler/icons-react";
import { CREATE_OPTION, CreateOption } from "./CreatableOptions";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { getMatches, type Option } from "../utils/lists";

export { CREATE_OPTION } from "./CreatableOptions";

export type CreateFn = (text: string) => Option | Promise<Option>;

export type SelectCreatableProps = {
  label?: ReactNode;
  value?: string | null;
  onChange: (value: string) => void;
  onCreate: CreateFn;
  position?: ComboboxProps["position"];
  data: Option[];
  leftSection?: ReactNode;
  disabled?: boolean;
  required?: boolean;
  createLabel?: string;
  noData?: string;
  autoFocus?: boolean;
  placeholder?: string;
  maxOptions?: number;
};

/** One value picked from the options or created from the typed text. */
export function SelectCreatable({
  label,
  value,
  onChange,
  onCreate,
  position,
  data,
  leftSection,
  disabled = false,
  required = false,
  createLabel = "Create",
  noData = "No data",
  autoFocus = false,
  placeholder = "Pick value",
  maxOptions = 25,
}: SelectCreatableProps) {
  const combobox = useCombobox();
  const [search, setSearch] = useState(value ?? "");
  const [typed, setTyped] = useState(0);

  useEffect(() => setSearch(value ?? ""), [value]);
  // The focus given when the field first shows only places the cursor: the list opens when the user
  // types or clicks, not over what lies above the field.
  const mounting = useRef(true);
  useEffect(() => {
    mounting.current = false;
  }, []);
  useEffect(() => {
    if (typed) combobox.selectFirstOption();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the store is a new object at every render; only a change of the text highlights the first option
  }, [typed]);

  const create = async (text: string) => {
    const option = await onCreate(text);
    onChange(option.value);
    setSearch(option.value);
  };

  const matches = getMatches(data, search, maxOptions);

  return (
    <Combobox
      store={combobox}
      position={position}
      disabled={disabled}
      onOptionSubmit={(chosen) => {
        if (chosen === CREATE_OPTION) void create(search);
        else {
          onChange(chosen);
          setSearch(chosen);
        }
        combobox.closeDropdown();
      }}
    >
      <Combobox.Target>
        <InputBase
          label={label}
          leftSection={leftSection}
          rightSection={<Combobox.Chevron />}
          rightSectionPointerEvents="none"
          disabled={disabled}
          required={required}
          autoFocus={autoFocus}
          placeholder={placeholder}
          value={search}
          onChange={(event) => {
            combobox.openDropdown();
            setSearch(event.currentTarget.value);
            setTyped((n) => n + 1);
          }}
          onClick={() => combobox.openDropdown()}
          onFocus={() => {
            if (!mounting.current) combobox.openDropdown();
          }}
          onBlur={() => {
            combobox.closeDropdown();
            if (!value && search) void create(search);
            else setSearch(value ?? "");
          }}
        />
      </Combobox.Target>
      <Combobox.Dropdown>
        <Combobox.Options mah={320} style={{ overflowY: "auto" }}>
          {/* A list may hold one value twice (a name created again in the picker). */}
          {matches.map((option, index) => (
            <Combobox.Option value={option.value} key={`${index}:${option.value}`}>
              <Group gap="xs" wrap="nowrap">
                {option.value === value && <IconCheck size={14} />}
                <span className="fg-1">{option.label}</span>
                {option.shortcut && (
                  <Kbd w={26} h={26} p={0} style={{ display: "flex", alignItems: "center", justifyContent: "center" }}>
                    {option.shortcut}
                  </Kbd>
                )}
              </Group>
            </Combobox.Option>
          ))}
          {search && (
            <CreateOption label={createLabel} search={search} />
          )}
          {data.length === 0 && !search && (
            <Combobox.Empty>
              <Text size="sm" c="gray" ta="center">
                {noData}
              </Text>
            </Combobox.Empty>
          )}
        </Combobox.Options>
      </Combobox.Dropdown>
    </Combobox>
  );
}
