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
    <Box className={classes.grid} style={{ gridTemplateColumns: `${navbarWidth}px repeat(3, 1fr)` }}>
      <div className={classes.logo}>
        <img src="/logo.svg" alt="" width={42} height={42} />
      </div>
      <Box ms="md">
        <PreviousVisits />
      </Box>
      <div>
        <SessionControl {...buttonProps} />
      </div>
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
