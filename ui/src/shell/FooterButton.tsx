import { Group, Loader, UnstyledButton } from "@mantine/core";
import type { ReactNode } from "react";
import classes from "./FooterButton.module.css";

export type FooterButtonProps = {
  children?: ReactNode;
  leftSection?: ReactNode;
  onClick?: () => void;
  warning?: boolean;
  loading?: boolean;
  "data-testid"?: string;
};

export function FooterButton({ children, leftSection, onClick, warning = false, loading = false, ...rest }: FooterButtonProps) {
  return (
    <UnstyledButton
      className={classes.button}
      onClick={onClick}
      data-warning={warning || undefined}
      data-loading={loading || undefined}
      {...rest}
    >
      <Group gap={4} wrap="nowrap">
        <span className={classes.icon}>{loading ? <Loader size={14} color="gray.4" /> : leftSection}</span>
        <span>{children}</span>
      </Group>
    </UnstyledButton>
  );
}
