import { Box, Divider, Group } from "@mantine/core";
import { Ai } from "./Ai";
import classes from "./Header.module.css";
import { useFrameSlots } from "./slots";

const ICON_SIZE = 42;
const TOOLTIP_OFFSET = 12;

export function Header({ navbarWidth }: { navbarWidth: number }) {
  const { Bell, Connection, Instructions, PreviousVisits, SessionControl, TodayVisitsPopover } = useFrameSlots();
  const buttonProps = { iconSize: ICON_SIZE, tooltipOffset: TOOLTIP_OFFSET };
  return (
    // Three equal columns while they hold their content; on narrow windows the buttons' column keeps
    // its full width, the session control what shows the open patient's given name, and the visits
    // the rest.
    <Box className={classes.grid} style={{ gridTemplateColumns: `${navbarWidth}px minmax(0, 1fr) minmax(min-content, 1fr) minmax(max-content, 1fr)` }}>
      <div className={classes.logo}>
        <img src="/logo.svg" alt="" width={42} height={42} />
      </div>
      <Box ms="md" miw={0}>
        <PreviousVisits />
      </Box>
      <Box miw={0}>
        <SessionControl {...buttonProps} />
      </Box>
      <Group justify="flex-end" gap={6} px="xs" wrap="nowrap">
        <Bell {...buttonProps} />
        <Divider orientation="vertical" className={classes.divider} />
        <TodayVisitsPopover {...buttonProps} />
        <Ai {...buttonProps} />
        <Instructions {...buttonProps} />
        <Divider orientation="vertical" className={classes.divider} />
        <Connection iconSize={ICON_SIZE} />
      </Group>
    </Box>
  );
}
