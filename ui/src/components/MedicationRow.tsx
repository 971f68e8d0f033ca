import { Badge, Group, Text, type BadgeProps, type TextProps } from "@mantine/core";
import type { ReactNode } from "react";

export type MedicationRowProps = {
  icon: ReactNode;
  name: string;
  note: string;
  frequency: string;
  nameProps?: TextProps;
  noteProps?: BadgeProps;
  frequencyProps?: TextProps;
  "data-testid"?: string;
};

/**
 * One prescribed medication: its icon, name and note, and the frequency at the row's far end. A
 * long note wraps onto more lines inside the row rather than end in "…", and the frequency keeps
 * its place on the first line.
 */
export function MedicationRow({ icon, name, note, frequency, nameProps, noteProps, frequencyProps, ...props }: MedicationRowProps) {
  return (
    <Group justify="space-between" align="flex-start" wrap="nowrap" gap="xs" {...props}>
      <Group gap="xs" wrap="nowrap" align="flex-start" miw={0}>
        {icon}
        <Text fw={500} dir="auto" className="medication-name" {...nameProps}>
          {name}
        </Text>
        {note !== "" && (
          <Badge tt="none" dir="auto" className="cell-wrap medication-note" data-testid="medication-note" {...noteProps}>
            {note}
          </Badge>
        )}
      </Group>
      <Text dir="auto" className="medication-frequency" {...frequencyProps}>
        {frequency}
      </Text>
    </Group>
  );
}
