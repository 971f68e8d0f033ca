import { Button, Modal, NumberInput, Text, Tooltip } from "@mantine/core";
import { useRef, useState, type ReactNode } from "react";
import { shownNumber } from "./sessionLogic";
import type { Saved } from "./useSaved";
import classes from "./ValueStrip.module.css";

export type Edited = number | string;

export function Short({ children }: { children: ReactNode }) {
  return (
    <Text fw={700} size="xs">
      {children}
    </Text>
  );
}

/** The joined buttons of a visit's values; they wrap rather than overflow a narrow box. */
export function ValueStrip({ children, testId }: { children: ReactNode; testId: string }) {
  return (
    <div className={classes.strip} data-testid={testId}>
      {children}
    </div>
  );
}

/** The compact button of a number of the visit: grey while it is 0 or cannot be edited. */
export function ValueButton({
  label,
  leftSection,
  text,
  light,
  readOnly,
  onClick,
  testId,
}: {
  label: string;
  leftSection: ReactNode;
  text: string;
  light: boolean;
  readOnly: boolean;
  onClick: () => void;
  testId: string;
}) {
  return (
    <Tooltip label={label} withArrow transitionProps={{ transition: "slide-up", duration: 200 }}>
      <Button
        size="compact-md"
        style={{ border: "2px solid white" }}
        variant={light ? "light" : "filled"}
        color={light ? "gray" : undefined}
        leftSection={leftSection}
        aria-label={label}
        data-testid={testId}
        onClick={readOnly ? undefined : onClick}
      >
        {/* Numbers and units read left to right in both languages ("120 / 80", "70 kg"). */}
        <span dir="ltr">{text}</span>
      </Button>
    </Tooltip>
  );
}

/** The editor window of one number: submitted by leaving the box or by Enter. */
export function NumberEditor({
  opened,
  onClose,
  label,
  saved,
  decimal,
  onSubmit,
}: {
  opened: boolean;
  onClose: () => void;
  label: string;
  saved: Saved<Edited>;
  decimal: number;
  onSubmit: () => void;
}) {
  return (
    <Modal opened={opened} onClose={onClose} withCloseButton={false} size="xs" centered>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
      >
        <NumberInput
          data-autofocus
          label={label}
          decimalScale={decimal}
          value={saved.value}
          onChange={saved.setValue}
          onFocus={(event) => event.currentTarget.select()}
          onBlur={onSubmit}
        />
      </form>
    </Modal>
  );
}

/** Open/close of a number editor; on closing, the button shows the edited value. */
export function useNumberEditor(saved: Saved<Edited>, initial: number) {
  const [opened, setOpened] = useState(false);
  const [shown, setShown] = useState(initial);
  const busy = useRef(false);
  const close = () => {
    setOpened(false);
    setShown(shownNumber(saved.current()));
  };
  const submit = async () => {
    if (busy.current) return;
    busy.current = true;
    try {
      if (await saved.commit()) close();
    } finally {
      busy.current = false;
    }
  };
  return { opened, open: () => setOpened(true), close, submit, shown };
}
