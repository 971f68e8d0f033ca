import { Button, Center, Group, Modal, Pagination, Paper, Stack, Table, Text, TextInput, ThemeIcon, Title } from "@mantine/core";
import { IconPencil, IconPill, IconPlus } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import { commands, type Medication } from "../../bindings";
import { EditDeleteButtons, SearchInput, SortInput } from "../../components";
import { useTranslation } from "../../i18n";
import { useStringLocalStorage } from "../../shell/useStringLocalStorage";
import { PAGE_SIZE } from "../../utils/constants";
import { useModals, useNotifications } from "../../utils/hooks";
import { useKeepPageInList, usePage } from "../../utils/paging";
import { useRequiredText } from "../../utils/requiredText";
import { canSave, cleanName } from "../../utils/catalogNames";
import { isMedicationsSort, MEDICATIONS_SORT_KEY, type MedicationsSort } from "./medicationsSort";

/** The query key of the medications pages; the start-up loader's key of every name is "medicationsListAll". */
export const MEDICATIONS_LIST_KEY = "medicationsList";

/** The medications catalog: sorted, searched, paged, with its add, rename and delete actions. */
export function MedicationsView() {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const modals = useModals();
  const [, storeSort] = useStringLocalStorage(MEDICATIONS_SORT_KEY, "mentions DESC");
  const [sort, setSort] = useState<MedicationsSort>("name ASC");
  const [search, setSearch] = useState("");
  const { page, setPage, fromFirstPage } = usePage();
  const [dialogOpened, setDialogOpened] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [name, setName] = useState("");
  const required = useRequiredText(name, setName, (typed) => !canSave(typed), t("nameRequired"));

  const { data: reply } = useQuery({
    queryKey: [MEDICATIONS_LIST_KEY, search, sort, page],
    queryFn: () => commands.medicationsList(page, search, sort),
  });
  useKeepPageInList(page, setPage, reply);

  const chooseSort = (chosen: string) => {
    // Only the four orders the back end knows are ever asked for or stored.
    if (!isMedicationsSort(chosen)) return;
    storeSort(chosen);
    if (chosen !== sort) {
      setSort(chosen);
      setPage(1);
    }
  };

  const closeDialog = () => {
    setDialogOpened(false);
    setEditingId(null);
    setName("");
    required.reset();
  };

  const openDialog = (medication?: Medication) => {
    setEditingId(medication ? medication.id : null);
    setName(medication ? medication.name : "");
    required.reset();
    setDialogOpened(true);
  };

  const save = useMutation({
    mutationFn: (data: { id: string; name: string }) =>
      editingId === null ? commands.medicationsCreate(data) : commands.medicationsUpdate(data),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: [MEDICATIONS_LIST_KEY] });
      closeDialog();
      notifications.success(t("medicationSavedSuccessfully"));
    },
  });

  const remove = useMutation({
    mutationFn: (id: string) => commands.medicationsDelete(id),
    onSuccess: async () => {
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: [MEDICATIONS_LIST_KEY] }),
        queryClient.invalidateQueries({ queryKey: ["medicationsListAll"] }),
      ]);
      notifications.success(t("medicationDeletedSuccessfully"));
    },
  });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (save.isPending || !required.accepted()) return;
    save.mutate({ id: editingId ?? crypto.randomUUID(), name: cleanName(name) });
  };

  const rows = reply?.data ?? [];
  // Pages of 20 rows over the matching total, whatever page size the reply carries.
  const totalPages = Math.ceil((reply?.totalItems ?? 0) / PAGE_SIZE);
  const hasPages = totalPages > 0;

  return (
    <Paper withBorder p="sm" h="100%" data-testid="medications-list">
      <Stack>
        <Title order={3} c="gray.7">
          {t("medications")}
        </Title>
        <Button fullWidth leftSection={<IconPlus size={18} />} onClick={() => openDialog()}>
          {t("addMedication")}
        </Button>
        <Group wrap="nowrap">
          <SortInput
            data={[
              { value: "name", label: t("name") },
              { value: "mentions", label: t("mentions") },
            ]}
            onChange={chooseSort}
            placeholder={t("sortBy")}
          />
          <div className="fg-1">
            <SearchInput value={search} onChange={fromFirstPage(setSearch)} placeholder={t("searchMedications")} />
          </div>
        </Group>
        <Table withRowBorders layout="fixed">
          {hasPages && (
            <Table.Thead>
              <Table.Tr>
                <Table.Th w="5%" />
                <Table.Th w="60%">{t("name")}</Table.Th>
                <Table.Th w="15%">{t("mentions")}</Table.Th>
                <Table.Th w="20%" />
              </Table.Tr>
            </Table.Thead>
          )}
          <Table.Tbody>
            {rows.length === 0 ? (
              <Table.Tr>
                <Table.Td colSpan={4}>
                  <Text ta="center" c="dimmed">
                    {t("noMedications")}
                  </Text>
                </Table.Td>
              </Table.Tr>
            ) : (
              rows.map((medication) => (
                <Table.Tr key={medication.id} data-testid="medication-row">
                  <Table.Td>
                    <ThemeIcon variant="light" color="gray">
                      <IconPill size={16} />
                    </ThemeIcon>
                  </Table.Td>
                  <Table.Td dir="auto">{medication.name}</Table.Td>
                  <Table.Td>{medication.mentions.toLocaleString()}</Table.Td>
                  <Table.Td>
                    <EditDeleteButtons
                      justify="flex-end"
                      onEdit={() => openDialog(medication)}
                      onDelete={() => modals.confirm(() => remove.mutate(medication.id))}
                    />
                  </Table.Td>
                </Table.Tr>
              ))
            )}
          </Table.Tbody>
        </Table>
        {hasPages && (
          <Center>
            <Pagination total={totalPages} value={page} onChange={setPage} />
          </Center>
        )}
      </Stack>
      <Modal opened={dialogOpened} onClose={closeDialog} withCloseButton={false}>
        <form onSubmit={submit}>
          <Stack>
            <TextInput
              data-autofocus
              label={t("name")}
              description={t("medicationNameDesc")}
              {...required.fieldProps}
            />
            <Button
              type="submit"
              loading={save.isPending}
              leftSection={editingId === null ? <IconPlus size={18} /> : <IconPencil size={18} />}
            >
              {editingId === null ? t("add") : t("edit")}
            </Button>
          </Stack>
        </form>
      </Modal>
    </Paper>
  );
}
