import { Group, Stack, Text, ThemeIcon, Title } from "@mantine/core";
import { IconNotes } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { commands, type Instruction } from "../../bindings";
import { useTranslation } from "../../i18n";
import { usePrint } from "../../utils/print/usePrint";

/** The query key of every instruction sheet; the page and the top bar's menu share it. */
export const INSTRUCTIONS_KEY = "instructionsList";

export function useInstructions() {
  return useQuery({ queryKey: [INSTRUCTIONS_KEY], queryFn: () => commands.instructionsList() });
}

/** Prints a sheet's body alone: the print window lays it out on the clinic's paper, without its title. */
export function usePrintInstruction() {
  const print = usePrint();
  return (instruction: Instruction) => print({ instructions: instruction.content });
}

/** What stands in for the sheets while there are none: the feature's icon, name and description. */
export function InstructionsIntro({ tileSize, iconSize }: { tileSize: number; iconSize: number }) {
  const t = useTranslation();
  return (
    <Group wrap="nowrap" align="flex-start" data-testid="instructions-intro">
      <ThemeIcon variant="light" size={tileSize} style={{ flexShrink: 0 }}>
        <IconNotes size={iconSize} />
      </ThemeIcon>
      <Stack gap="xs">
        <Title order={2} c="gray.8">
          {t("instructions")}
        </Title>
        <Text c="gray.7">{t("instructionsDesc")}</Text>
      </Stack>
    </Group>
  );
}
