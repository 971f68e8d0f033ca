import { Grid, Group, Paper, Stack, Text, ThemeIcon } from "@mantine/core";
import { Children, type ReactNode } from "react";

export type NumbersStatsItem = { icon: ReactNode; label: string; number: number; color?: string };

export function NumbersStats({ items }: { items: NumbersStatsItem[] }) {
  return (
    <Stack gap="sm">
      {items.map((item) => (
        <Group key={item.label} wrap="nowrap" gap={0}>
          {/* The tiles keep their column when a label wraps. */}
          <Group w={100} justify="center" style={{ flexShrink: 0 }}>
            <ThemeIcon size={80} variant="light" color={item.color}>
              {item.icon}
            </ThemeIcon>
          </Group>
          <Stack gap={0} miw={0}>
            <Text fw={500} fz="2rem">
              {item.number.toLocaleString()}
            </Text>
            <Text c="gray" fz="1.1rem">
              {item.label}
            </Text>
          </Stack>
        </Group>
      ))}
    </Stack>
  );
}

/** A statistics block: the chart (first child) on eight parts, the numbers (second) on four. */
export function StatContainer({ children }: { children: ReactNode }) {
  const [chart, numbers] = Children.toArray(children);
  return (
    <Paper withBorder h="18rem" p="md">
      <Grid align="center" gap="md" h="100%">
        <Grid.Col span={8} miw={0} data-testid="stat-chart">
          {chart}
        </Grid.Col>
        <Grid.Col span={4} data-testid="stat-numbers">
          {numbers}
        </Grid.Col>
      </Grid>
    </Paper>
  );
}
