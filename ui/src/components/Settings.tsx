import { Grid, Paper, Stack, Tabs, Text } from "@mantine/core";
import type { ReactNode } from "react";
import classes from "./Settings.module.css";

export type SettingsTab = { value: string; label: string; icon: ReactNode; content: ReactNode };

export type SettingsShellProps = { value: string | null; onChange: (value: string | null) => void; items: SettingsTab[] };

/** The settings page's frame of vertical tabs. */
export function SettingsShell({ value, onChange, items }: SettingsShellProps) {
  return (
    // Every tab stays mounted and hidden by style only, so each tab's form and effects start when the
    // page opens, once (a tab hidden by React's Activity would start them only when first shown).
    <Tabs
      value={value}
      onChange={onChange}
      orientation="vertical"
      variant="pills"
      keepMounted
      keepMountedMode="display-none"
      classNames={{ root: classes.frame, list: classes.list, tab: classes.tab, tabLabel: classes.label }}
    >
      <Paper withBorder p={8} className={classes.column}>
        <Tabs.List>
          {items.map((item) => (
            <Tabs.Tab key={item.value} value={item.value} leftSection={item.icon}>
              {item.label}
            </Tabs.Tab>
          ))}
        </Tabs.List>
      </Paper>
      <div className={classes.panels}>
        {items.map((item) => (
          <Tabs.Panel key={item.value} value={item.value}>
            {item.content}
          </Tabs.Panel>
        ))}
      </div>
    </Tabs>
  );
}

/** One setting: its name and description beside its control. */
export function SettingsRow({ label, description, children }: { label: ReactNode; description?: ReactNode; children?: ReactNode }) {
  return (
    <Grid columns={3} align="center">
      <Grid.Col span={1}>
        <Stack gap={2}>
          <Text>{label}</Text>
          {description && (
            <Text size="sm" c="gray">
              {description}
            </Text>
          )}
        </Stack>
      </Grid.Col>
      <Grid.Col span={2}>{children}</Grid.Col>
    </Grid>
  );
}
