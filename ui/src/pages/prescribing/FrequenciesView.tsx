import { ActionIcon, Button, Modal, Paper, Space, Stack, Text, TextInput, ThemeIcon } from "@mantine/core";
import { IconCheck, IconCircleDashed, IconClock, IconPlus, IconTrash } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { DataTable } from "mantine-datatable";
import { useState, type FormEvent } from "react";
import { commands, type Frequency } from "../../bindings";
import { useTranslation } from "../../i18n";
import { useNotifications } from "../../utils/hooks";
import { useRequiredText } from "../../utils/requiredText";
import { isBlank } from "../../utils/text";

/** The tab's own query; the start-up loader fills the prescription editor's frequencies under "frequenciesList". */
export const FREQUENCIES_KEY = "frequencies";

const EMPTY_FORM = { name: "", shortcut: "" };

/** The settings tab of the dosing frequencies: listed with their shortcuts, added, given a shortcut, deleted while unused. */
export function FrequenciesView() {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const { data: frequencies } = useQuery({ queryKey: [FREQUENCIES_KEY], queryFn: () => commands.frequenciesList() });
  const [addOpened, setAddOpened] = useState(false);
  const [addForm, setAddForm] = useState(EMPTY_FORM);
  const required = useRequiredText(addForm.name, (name) => setAddForm((form) => ({ ...form, name })), isBlank, t("nameRequired"));
  const [editOpened, setEditOpened] = useState(false);
  const [editForm, setEditForm] = useState(EMPTY_FORM);
  const [editingId, setEditingId] = useState("");

  const refetch = () => void queryClient.refetchQueries({ queryKey: [FREQUENCIES_KEY] });

  const create = useMutation({
    mutationFn: (form: typeof EMPTY_FORM) => commands.frequenciesCreate({ id: crypto.randomUUID(), ...form }),
    onSuccess: () => {
      refetch();
      setAddOpened(false);
      notifications.success(t("frequencyAdded"));
    },
  });

  const closeEdit = () => {
    setEditOpened(false);
    setEditForm(EMPTY_FORM);
  };

  const update = useMutation({
    mutationFn: () => commands.frequenciesUpdate({ id: editingId, ...editForm }),
    onSuccess: () => {
      refetch();
      closeEdit();
      notifications.success(t("frequencyShortcutUpdated"));
    },
  });

  const remove = useMutation({
    mutationFn: (id: string) => commands.frequenciesDelete(id),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: [FREQUENCIES_KEY] });
      notifications.info(t("frequencyDeleted"));
    },
  });

  const openAdd = () => {
    setAddForm(EMPTY_FORM);
    required.reset();
    setAddOpened(true);
  };

  const submitAdd = (event: FormEvent) => {
    event.preventDefault();
    if (create.isPending || !required.accepted()) return;
    create.mutate(addForm);
  };

  const beginEdit = (frequency: Frequency) => {
    setEditForm({ name: frequency.name, shortcut: frequency.shortcut });
    setEditingId(frequency.id);
    setEditOpened(true);
  };

  const submitEdit = (event: FormEvent) => {
    event.preventDefault();
    if (!update.isPending) update.mutate();
  };

  const deleteFrequency = (frequency: Frequency) => {
    if (frequency.premadePrescriptionsMentions > 0) {
      notifications.error(t("frequencyMentioned", String(frequency.premadePrescriptionsMentions)));
      return;
    }
    remove.mutate(frequency.id);
  };

  return (
    <Paper withBorder p="sm" data-testid="frequencies-settings">
      <Button leftSection={<IconPlus size={18} />} onClick={openAdd}>
        {t("add")}
      </Button>
      <Space h="md" />
      <DataTable<Frequency>
        withRowBorders
        withTableBorder
        borderRadius="md"
        idAccessor="id"
        records={frequencies ?? []}
        columns={[
          {
            accessor: "logo",
            title: "",
            width: "5%",
            render: () => (
              <ThemeIcon variant="light" color="gray">
                <IconClock size={18} />
              </ThemeIcon>
            ),
          },
          { accessor: "name", title: t("name"), width: "55%", render: (frequency) => <span dir="auto">{frequency.name}</span> },
          {
            accessor: "shortcut",
            title: t("shortcut"),
            width: "30%",
            render: (frequency) => (
              <ActionIcon
                size={32}
                variant="light"
                color="blue"
                aria-label={`${t("shortcut")}: ${frequency.name}`}
                data-testid="frequency-shortcut"
                onClick={() => beginEdit(frequency)}
              >
                {frequency.shortcut ? <Text fw={600}>{frequency.shortcut}</Text> : <IconCircleDashed size={18} />}
              </ActionIcon>
            ),
          },
          {
            accessor: "actions",
            title: "",
            width: "10%",
            textAlign: "right",
            render: (frequency) => (
              <ActionIcon
                size={32}
                variant="subtle"
                color={frequency.premadePrescriptionsMentions === 0 ? "red" : "gray.5"}
                aria-label={t("delete")}
                data-testid="frequency-delete"
                onClick={() => deleteFrequency(frequency)}
              >
                <IconTrash size={18} />
              </ActionIcon>
            ),
          },
        ]}
      />
      <Modal opened={addOpened} onClose={() => setAddOpened(false)} withCloseButton={false}>
        <form onSubmit={submitAdd}>
          <Stack>
            <TextInput
              data-autofocus
              label={t("name")}
              description={t("frequencyNameDesc")}
              {...required.fieldProps}
            />
            <TextInput
              label={t("shortcut")}
              description={t("frequencyShortcutDesc")}
              maxLength={1}
              value={addForm.shortcut}
              onChange={(event) => {
                const shortcut = event.currentTarget.value;
                setAddForm((form) => ({ ...form, shortcut }));
              }}
            />
            <Button type="submit" leftSection={<IconCheck size={18} />} loading={create.isPending}>
              {t("save")}
            </Button>
          </Stack>
        </form>
      </Modal>
      <Modal opened={editOpened} onClose={closeEdit} withCloseButton={false}>
        <form onSubmit={submitEdit}>
          <Stack>
            <TextInput
              data-autofocus
              label={t("shortcut")}
              description={t("frequencyShortcutDesc")}
              maxLength={1}
              value={editForm.shortcut}
              // A typed character replaces the old shortcut.
              onFocus={(event) => event.currentTarget.select()}
              onChange={(event) => {
                const shortcut = event.currentTarget.value;
                setEditForm((form) => ({ ...form, shortcut }));
              }}
            />
            <Button type="submit" leftSection={<IconCheck size={18} />} loading={update.isPending}>
              {t("save")}
            </Button>
          </Stack>
        </form>
      </Modal>
    </Paper>
  );
}
