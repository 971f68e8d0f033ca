import { Accordion, Group, Text } from "@mantine/core";
import type { ReactNode } from "react";

export type CollapsibleContentProps = {
  label: ReactNode;
  children?: ReactNode;
  opened: boolean;
  setOpened: (opened: boolean) => void;
  disabled?: boolean;
  icon?: ReactNode;
  rightSection?: ReactNode;
};

const ITEM = "content";

export function CollapsibleContent({ label, children, opened, setOpened, disabled = false, icon, rightSection }: CollapsibleContentProps) {
  return (
    <Accordion value={opened ? ITEM : null} onChange={(next) => setOpened(next === ITEM)}>
      <Accordion.Item
        value={ITEM}
        style={
          opened
            ? {
                transform: "scale(1.02)",
                boxShadow: "var(--mantine-shadow-md)",
                border: "1px solid var(--mantine-color-gray-3)",
                background: "var(--mantine-color-gray-0)",
              }
            : undefined
        }
      >
        <Accordion.Control disabled={disabled} icon={<Text c="gray">{icon}</Text>}>
          <Group wrap="nowrap">
            <div className="fg-1">{label}</div>
            {rightSection}
          </Group>
        </Accordion.Control>
        <Accordion.Panel>{children}</Accordion.Panel>
      </Accordion.Item>
    </Accordion>
  );
}
