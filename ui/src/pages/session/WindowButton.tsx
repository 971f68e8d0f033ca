import { ActionIcon, Modal, Tooltip } from "@mantine/core";
import { useState, type ReactNode } from "react";

const TOOLTIP_TRANSITION = { transition: "slide-up", duration: 200 } as const;

/** A toolbar button that opens a window, filled while the window holds something; `onClose` runs as the window closes. */
export function WindowButton({
  label,
  icon,
  testId,
  filled,
  iconSize,
  onClose,
  size,
  centered,
  plainTooltip = false,
  idleColor = "gray.8",
  children,
}: {
  label: string;
  icon: ReactNode;
  testId: string;
  filled: boolean;
  iconSize: number;
  onClose: () => void;
  size?: string;
  centered?: boolean;
  /** A tooltip that shows without sliding up. */
  plainTooltip?: boolean;
  idleColor?: string;
  children: ReactNode;
}) {
  const [opened, setOpened] = useState(false);
  return (
    <>
      <Tooltip label={label} withArrow transitionProps={plainTooltip ? undefined : TOOLTIP_TRANSITION} disabled={opened}>
        <ActionIcon
          size={iconSize}
          variant={filled ? "filled" : "light"}
          color={filled ? "blue" : idleColor}
          aria-label={label}
          data-testid={testId}
          onClick={() => setOpened(true)}
        >
          {icon}
        </ActionIcon>
      </Tooltip>
      <Modal
        opened={opened}
        onClose={() => {
          setOpened(false);
          onClose();
        }}
        withCloseButton={false}
        size={size}
        centered={centered}
      >
        {children}
      </Modal>
    </>
  );
}
