import { ActionIcon, Button, Divider, Group, Menu, Popover, Text, Tooltip } from "@mantine/core";
import { IconNotes, IconPlus } from "@tabler/icons-react";
import { useAtom } from "jotai";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { popoverOpenedAtom } from "../../atoms";
import { useTranslation } from "../../i18n";
import { InstructionsIntro, useInstructions, usePrintInstruction } from "./instructionSheets";

export type InstructionsMenuProps = { iconSize: number; tooltipOffset: number };

/** The top bar's instruction sheets: any sheet printed in two clicks, or the way to write the first. */
export function Instructions({ iconSize, tooltipOffset }: InstructionsMenuProps) {
  const t = useTranslation();
  const navigate = useNavigate();
  const [opened, setOpened] = useState(false);
  const [popoverOpened, setPopoverOpened] = useAtom(popoverOpenedAtom);
  const { data: instructions } = useInstructions();
  const printInstruction = usePrintInstruction();

  useEffect(() => setPopoverOpened(opened), [opened, setPopoverOpened]);

  // The tooltip wraps the target, so that both reach the button; the menu's target opens and closes
  // the menu itself, the popover's is told to.
  const button = (toggle?: () => void) => (
    <ActionIcon
      size={iconSize}
      variant="dark-gray"
      aria-label={t("instructions")}
      data-testid="instructions-button"
      onClick={toggle}
    >
      <IconNotes size={22} />
    </ActionIcon>
  );
  const tooltip = { label: t("instructions"), withArrow: true, offset: tooltipOffset, disabled: popoverOpened };

  if (instructions && instructions.length > 0) {
    return (
      <Menu opened={opened} onChange={setOpened} width={200} shadow="md">
        <Tooltip {...tooltip}>
          <Menu.Target>{button()}</Menu.Target>
        </Tooltip>
        <Menu.Dropdown data-testid="instructions-menu">
          {instructions.map((instruction) => (
            <Menu.Item
              key={instruction.id}
              leftSection={<IconNotes size={16} color="var(--mantine-color-gray-6)" />}
              onClick={() => printInstruction(instruction)}
            >
              <Text truncate dir="auto">
                {instruction.title}
              </Text>
            </Menu.Item>
          ))}
        </Menu.Dropdown>
      </Menu>
    );
  }
  return (
    <Popover opened={opened} onChange={setOpened} width={600} shadow="md">
      <Tooltip {...tooltip}>
        <Popover.Target>{button(() => setOpened((current) => !current))}</Popover.Target>
      </Tooltip>
      <Popover.Dropdown data-testid="instructions-popover">
        <InstructionsIntro tileSize={128} iconSize={112} />
        <Divider my="sm" />
        <Group justify="flex-end">
          <Button
            leftSection={<IconPlus size={18} />}
            onClick={() => {
              setOpened(false);
              void navigate("/instructions/add");
            }}
          >
            {t("add")}
          </Button>
        </Group>
      </Popover.Dropdown>
    </Popover>
  );
}
