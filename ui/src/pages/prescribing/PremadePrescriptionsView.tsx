import { Button, Group, Modal, Paper, Stack, Text, Title, UnstyledButton } from "@mantine/core";
import { useListState } from "@mantine/hooks";
import { IconPlus } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { commands, type PremadePrescription } from "../../bindings";
import { EditDeleteButtons, Prescription } from "../../components";
import { useTranslation } from "../../i18n";
import { useModals, useNotifications } from "../../utils/hooks";
import classes from "./prescribing.module.css";
import { PREMADE_PRESCRIPTIONS_KEY, PremadePrescriptionForm, useSavePremadePrescription } from "./PremadePrescriptionForm";
import { emptyPrescriptionItem, rowsToEdit, type PrescriptionRow } from "./prescriptionRows";

/** The premade prescriptions: one button each, a dialog to read one, and the editor to write one. */
export function PremadePrescriptionsView() {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const modals = useModals();
  const { data: prescriptions } = useQuery({
    queryKey: [PREMADE_PRESCRIPTIONS_KEY],
    queryFn: () => commands.premadePrescriptionsList(),
  });
  const [chosen, setChosen] = useState<PremadePrescription | null>(null);
  const [editorOpened, setEditorOpened] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [title, setTitle] = useState("");
  const [rows, handler] = useListState<PrescriptionRow>(() => [emptyPrescriptionItem()]);

  // Closed in any way, the editor forgets what it held: the add button always starts anew.
  const closeEditor = () => {
    setEditorOpened(false);
    setEditingId(null);
    setTitle("");
    handler.setState([emptyPrescriptionItem()]);
  };

  const save = useSavePremadePrescription(closeEditor);

  const remove = useMutation({
    mutationFn: (id: string) => commands.premadePrescriptionsDelete(id),
    onSuccess: async () => {
      setChosen(null);
      await queryClient.invalidateQueries({ queryKey: [PREMADE_PRESCRIPTIONS_KEY] });
      notifications.success(t("premadePrescriptionDeletedSuccessfully"));
    },
  });

  const editChosen = () => {
    if (!chosen) return;
    handler.setState(rowsToEdit(chosen.medications, { keepNotes: false }));
    setTitle(chosen.name);
    setEditingId(chosen.id);
    setChosen(null);
    setEditorOpened(true);
  };

  return (
    <Paper withBorder p="sm" h="100%" data-testid="premade-prescriptions">
      <Stack gap="xs">
        <Title order={3} c="gray.7">
          {t("premadePrescriptions")}
        </Title>
        <Button fullWidth variant="light" leftSection={<IconPlus size={18} />} loading={save.isPending} onClick={() => setEditorOpened(true)}>
          {t("addPremadePrescriptions")}
        </Button>
        {(prescriptions ?? []).map((prescription) => (
          <UnstyledButton
            key={prescription.id}
            data-testid="premade-prescription"
            className={classes.premadeButton}
            p="sm"
            onClick={() => setChosen(prescription)}
          >
            <Text truncate dir="auto">
              {prescription.name}
            </Text>
          </UnstyledButton>
        ))}
      </Stack>

      <Modal opened={chosen !== null} onClose={() => setChosen(null)} withCloseButton={false} size="lg">
        {chosen && (
          <Stack data-testid="premade-prescription-detail">
            <Group justify="space-between" wrap="nowrap">
              <Text fz="xl" c="gray.7" fw={500} dir="auto">
                {chosen.name}
              </Text>
              <EditDeleteButtons onEdit={editChosen} onDelete={() => modals.confirm(() => remove.mutate(chosen.id))} />
            </Group>
            <Prescription prescription={{ note: "", medications: chosen.medications }} showNote={false} />
          </Stack>
        )}
      </Modal>

      <Modal
        opened={editorOpened}
        onClose={closeEditor}
        size="xl"
        closeOnClickOutside={false}
        title={editingId === null ? t("addPremadePrescriptions") : t("updatePremadePrescriptions")}
      >
        <PremadePrescriptionForm
          title={title}
          setTitle={setTitle}
          list={rows}
          handler={handler}
          saving={save.isPending}
          onSubmit={() => save.mutate({ id: editingId, name: title, rows })}
        />
      </Modal>
    </Paper>
  );
}
