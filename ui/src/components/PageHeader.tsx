import { Group, Paper, SimpleGrid, Title } from "@mantine/core";
import type { ReactNode } from "react";

export function PageHeader({ icon, label, children }: { icon: ReactNode; label: string; children?: ReactNode }) {
  return (
    <Paper withBorder p="md">
      <SimpleGrid cols={2}>
        <Group gap="sm" wrap="nowrap">
          {icon}
          <Title order={2} c="gray.7">
            {label}
          </Title>
        </Group>
        <Group justify="center">{children}</Group>
      </SimpleGrid>
    </Paper>
  );
}
