import { ActionIcon, Box, Button, Divider, Group, Menu, Paper, ScrollArea, SimpleGrid, Stack, Title } from "@mantine/core";
import { IconDots, IconNotes, IconPencil, IconPlus, IconPrinter, IconTrash } from "@tabler/icons-react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { commands, type Instruction } from "../../bindings";
import { PageHeader, SanitizedHtml } from "../../components";
import { useTranslation } from "../../i18n";
import { Shell } from "../../shell/Shell";
import { useModals, useNotifications } from "../../utils/hooks";
import { INSTRUCTIONS_KEY, InstructionsIntro, useInstructions, usePrintInstruction } from "./instructionSheets";
import classes from "./prescribing.module.css";

function InstructionCard({ instruction }: { instruction: Instruction }) {
  const t = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const modals = useModals();
  const printInstruction = usePrintInstruction();
  const remove = useMutation({
    mutationFn: () => commands.instructionsDelete(instruction.id),
    onSuccess: async () => {
      await queryClient.refetchQueries({ queryKey: [INSTRUCTIONS_KEY] });
      notifications.info(t("deletedSuccessfully"));
    },
  });
  return (
    <Paper withBorder h={420} style={{ display: "flex", flexDirection: "column", overflow: "hidden" }} data-testid="instruction-card">
      <Box className={classes.cardHeader} p="sm">
        <Title order={2} fz="xl" fw={300} c="gray.0" lineClamp={1} dir="auto">
          {instruction.title}
        </Title>
      </Box>
      <ScrollArea dir="rtl" style={{ flex: 1 }} px="sm">
        <SanitizedHtml html={instruction.content} data-testid="instruction-content" />
      </ScrollArea>
      <Divider color="gray.2" w="96%" mx="auto" />
      <Group p="xs" gap="xs" wrap="nowrap">
        <Menu position="top-start" width={150}>
          <Menu.Target>
            <ActionIcon variant="subtle" color="gray" size="lg" aria-label={t("edit")} data-testid="instruction-menu">
              <IconDots size={18} />
            </ActionIcon>
          </Menu.Target>
          <Menu.Dropdown>
            <Menu.Item leftSection={<IconPencil size={16} />} onClick={() => void navigate(`/instructions/edit/${instruction.id}`)}>
              {t("edit")}
            </Menu.Item>
            <Menu.Item color="red" leftSection={<IconTrash size={16} />} onClick={() => modals.confirm(() => remove.mutate())}>
              {t("delete")}
            </Menu.Item>
          </Menu.Dropdown>
        </Menu>
        <Button variant="light" className="fg-1" leftSection={<IconPrinter size={18} />} onClick={() => printInstruction(instruction)}>
          {t("print")}
        </Button>
      </Group>
    </Paper>
  );
}

/** "/instructions": every instruction sheet as a card to read, print, edit or delete. */
export function InstructionsPage() {
  const t = useTranslation();
  const navigate = useNavigate();
  const { data: instructions } = useInstructions();
  return (
    <Shell>
      <Stack data-testid="instructions-page">
        <PageHeader icon={<IconNotes size={30} />} label={t("instructions")}>
          <Button leftSection={<IconPlus size={18} />} onClick={() => void navigate("/instructions/add")}>
            {t("addInstructions")}
          </Button>
        </PageHeader>
        {instructions && instructions.length > 0 ? (
          <SimpleGrid cols={3} spacing="1rem">
            {instructions.map((instruction) => (
              <InstructionCard key={instruction.id} instruction={instruction} />
            ))}
          </SimpleGrid>
        ) : (
          <Paper withBorder p="md">
            <InstructionsIntro tileSize={160} iconSize={128} />
          </Paper>
        )}
      </Stack>
    </Shell>
  );
}
