import { CloseButton, TextInput } from "@mantine/core";
import { IconSearch } from "@tabler/icons-react";

export type SearchInputProps = { value: string; onChange: (value: string) => void; placeholder?: string };

export function SearchInput({ value, onChange, placeholder }: SearchInputProps) {
  return (
    <TextInput
      variant="filled"
      value={value}
      placeholder={placeholder}
      onChange={(event) => onChange(event.currentTarget.value)}
      rightSectionWidth={40}
      rightSection={value ? <CloseButton onClick={() => onChange("")} aria-label="clear" /> : <IconSearch size={18} />}
    />
  );
}
