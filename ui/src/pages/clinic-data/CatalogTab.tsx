import { ActionIcon, Button, Group, Modal, Paper, Stack, TextInput } from "@mantine/core";
import { IconCheck, IconPencil, IconPlus, IconTrash } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import { PagedTable, SearchInput } from "../../components";
import { useTranslation } from "../../i18n";
import { useModals, useNotifications } from "../../utils/hooks";
import { usePage } from "../../utils/paging";
import type { CatalogEntry, CatalogSpec } from "./catalogs";
import { canSave, cleanName } from "../../utils/catalogNames";

const MENTIONS_WIDTH = 160;
const ACTIONS_WIDTH = 120;

/** One catalog's tab: its entries page by page with a search box, and the add, rename and delete actions. */
export function CatalogTab({ catalog }: { catalog: CatalogSpec }) {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const modals = useModals();
  const { page, setPage, fromFirstPage } = usePage();
  const [search, setSearch] = useState("");
  const [dialogOpened, setDialogOpened] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [name, setName] = useState("");

  const { data: reply } = useQuery({
    queryKey: [catalog.listKey, search, page],
    queryFn: () => catalog.list(search, page),
  });

  const refreshLists = () => queryClient.invalidateQueries({ queryKey: [catalog.listKey] });

  const closeDialog = () => {
    setDialogOpened(false);
    setEditingId(null);
    setName("");
  };

  const save = useMutation({
    mutationFn: (entry: { id: string; name: string }) =>
      editingId === null ? catalog.create(entry) : catalog.update(entry),
    onSuccess: async () => {
      await refreshLists();
      closeDialog();
      notifications.success(t(catalog.texts.saved));
    },
  });

  const remove = useMutation({
    mutationFn: (id: string) => catalog.remove(id),
    onSuccess: async () => {
      await refreshLists();
      notifications.info(t(catalog.texts.deleted));
    },
  });

  const openDialog = (entry?: CatalogEntry) => {
    setEditingId(entry ? entry.id : null);
    setName(entry ? entry.name : "");
    setDialogOpened(true);
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (save.isPending || !canSave(name)) return;
    save.mutate({ id: editingId ?? crypto.randomUUID(), name: cleanName(name) });
  };

  return (
    <Paper withBorder p="sm">
      <Stack gap="xl">
        <Group justify="space-between">
          <Button leftSection={<IconPlus size={18} />} onClick={() => openDialog()}>
            {t(catalog.texts.add)}
          </Button>
          <SearchInput value={search} onChange={fromFirstPage(setSearch)} placeholder={t(catalog.texts.searchPlaceholder)} />
        </Group>
        <PagedTable<CatalogEntry>
          reply={reply}
          page={page}
          onPageChange={setPage}
          columns={[
            { accessor: "name", title: t("name"), render: (entry) => <span dir="auto">{entry.name}</span> },
            // Fixed widths: the columns stand where they stand whatever the names, in either direction.
            { accessor: "count", title: t("mentions"), width: MENTIONS_WIDTH },
            {
              accessor: "actions",
              title: "",
              width: ACTIONS_WIDTH,
              textAlign: "right",
              render: (entry) => (
                <Group gap="xs" justify="flex-end" wrap="nowrap">
                  <ActionIcon
                    size="lg"
                    variant="subtle"
                    color="gray"
                    aria-label="edit"
                    onClick={() => openDialog(entry)}
                  >
                    <IconPencil size={20} />
                  </ActionIcon>
                  <ActionIcon
                    size="lg"
                    variant="subtle"
                    color="red"
                    aria-label="delete"
                    onClick={() => modals.confirm(() => remove.mutate(entry.id))}
                  >
                    <IconTrash size={20} />
                  </ActionIcon>
                </Group>
              ),
            },
          ]}
        />
      </Stack>
      <Modal opened={dialogOpened} onClose={closeDialog} withCloseButton={false} trapFocus>
        <form onSubmit={submit}>
          <Stack>
            <TextInput
              label={t("name")}
              description={t(catalog.texts.nameDescription)}
              value={name}
              onChange={(event) => setName(event.currentTarget.value)}
              data-autofocus
            />
            <Button type="submit" leftSection={<IconCheck size={18} />} loading={save.isPending} disabled={!canSave(name)}>
              {t("save")}
            </Button>
          </Stack>
        </form>
      </Modal>
    </Paper>
  );
}
