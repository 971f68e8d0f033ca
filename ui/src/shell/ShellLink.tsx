import { ActionIcon, Tooltip } from "@mantine/core";
import type { ReactElement } from "react";
import { Link } from "react-router";

export type NavLink = { path: string; label: string; icon: ReactElement; active: boolean };

export function ShellLink({ path, label, icon, active }: NavLink) {
  return (
    <Tooltip label={label} position="right" withArrow offset={16}>
      <ActionIcon
        component={Link}
        to={path}
        size={42}
        variant="subtle-gray"
        aria-label={label}
        data-active={active || undefined}
      >
        {icon}
      </ActionIcon>
    </Tooltip>
  );
}
