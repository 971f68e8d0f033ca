import { Button, Center, Container, Group, Paper, Stack, Text, TextInput } from "@mantine/core";
import { IconPencil, IconPlus } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import { useNavigate, useParams } from "react-router";
import { commands, type Instruction } from "../../bindings";
import { useTranslation } from "../../i18n";
import { Shell } from "../../shell/Shell";
import { useEditor } from "../../shell/useEditor";
import { useNotifications } from "../../utils/hooks";
import { useRequiredTitle } from "../../utils/requiredText";
import { INSTRUCTIONS_KEY } from "./instructionSheets";

/** An instruction sheet's title and body; with `initialValues` it edits that sheet, else it adds one. */
export function InstructionFormView({ initialValues }: { initialValues?: Instruction }) {
  const t = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const [title, setTitle] = useState(initialValues?.title ?? "");
  const required = useRequiredTitle(title, setTitle);
  const [editor, editorElement] = useEditor(initialValues?.content);
  const editing = initialValues !== undefined;

  const save = useMutation({
    mutationFn: (data: Instruction) => (editing ? commands.instructionsUpdate(data) : commands.instructionsCreate(data)),
    onSuccess: async () => {
      void queryClient.invalidateQueries({ queryKey: ["instructionsRetrieve"] });
      void queryClient.invalidateQueries({ queryKey: [INSTRUCTIONS_KEY] });
      await navigate(-1);
      notifications.success(t("instructionSavedSuccessfully"));
    },
  });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (save.isPending || !required.accepted()) return;
    // A new sheet takes its id at each attempt, so that a retry after a failed save is a new row.
    const id = initialValues?.id ?? crypto.randomUUID();
    save.mutate({ id, title, content: editor ? editor.getHTML() : "" });
  };

  return (
    <Container size="md" mt="xl">
      <Paper withBorder p="md">
        <form onSubmit={submit}>
          <Stack>
            <Group align="flex-start" wrap="nowrap">
              <TextInput className="fg-1" {...required.fieldProps} />
              <Button
                type="submit"
                loading={save.isPending}
                leftSection={editing ? <IconPencil size={18} /> : <IconPlus size={18} />}
                data-testid="save-instruction"
              >
                {editing ? t("edit") : t("add")}
              </Button>
            </Group>
            {editorElement}
          </Stack>
        </form>
      </Paper>
    </Container>
  );
}

/** "/instructions/add". */
export function InstructionsAddPage() {
  return (
    <Shell>
      <InstructionFormView />
    </Shell>
  );
}

/** "/instructions/edit/:id": the sheet is read afresh at every opening. */
export function InstructionsEditPage() {
  const { id = "" } = useParams();
  const { data: instruction } = useQuery({
    queryKey: ["instructionsRetrieve", id],
    queryFn: () => commands.instructionsRetrieve(id),
    gcTime: 0,
  });
  return (
    <Shell>
      {instruction ? (
        <InstructionFormView initialValues={instruction} />
      ) : (
        <Center h="100%">
          <Text>Loading...</Text>
        </Center>
      )}
    </Shell>
  );
}
