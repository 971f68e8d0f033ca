import { Button, Divider, Stack, TextInput } from "@mantine/core";
import { useListState } from "@mantine/hooks";
import { IconCheck } from "@tabler/icons-react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import { commands } from "../../bindings";
import { useTranslation } from "../../i18n";
import { useNotifications } from "../../utils/hooks";
import { useRequiredTitle } from "../../utils/requiredText";
import { PrescriptionEditor } from "./PrescriptionEditor";
import type { PrescriptionRowsHandler } from "./PrescriptionItemRow";
import { emptyPrescriptionItem, rowsToStore, type PrescriptionRow } from "./prescriptionRows";

/** The query key of the premade prescriptions list; the visit session offers the same list. */
export const PREMADE_PRESCRIPTIONS_KEY = "premadePrescriptionsList";

/**
 * Saves a premade prescription (a new one unless `id` is given) with the rows that name a
 * medication, then refreshes the list and says so.
 */
export function useSavePremadePrescription(onSaved: () => void) {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  return useMutation({
    mutationFn: ({ id, name, rows }: { id: string | null; name: string; rows: PrescriptionRow[] }) => {
      const data = { id: id ?? crypto.randomUUID(), name, medications: rowsToStore(rows) };
      return id === null ? commands.premadePrescriptionsCreate(data) : commands.premadePrescriptionsUpdate(data);
    },
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: [PREMADE_PRESCRIPTIONS_KEY] });
      notifications.success(t("premadePrescriptionSavedSuccessfully"));
      onSaved();
    },
  });
}

type PremadePrescriptionFormProps = {
  title: string;
  setTitle: (title: string) => void;
  list: PrescriptionRow[];
  handler: PrescriptionRowsHandler;
  saving: boolean;
  onSubmit: () => void;
};

/** A premade prescription's title and rows, and its save button; a blank title is refused. */
export function PremadePrescriptionForm({ title, setTitle, list, handler, saving, onSubmit }: PremadePrescriptionFormProps) {
  const t = useTranslation();
  const required = useRequiredTitle(title, setTitle);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (saving || !required.accepted()) return;
    onSubmit();
  };
  return (
    <form onSubmit={submit}>
      <Stack>
        <TextInput data-autofocus {...required.fieldProps} />
        <Divider label={t("medications")} labelPosition="center" />
        <PrescriptionEditor list={list} handler={handler} />
        <Button type="submit" leftSection={<IconCheck size={18} />} loading={saving} data-testid="save-premade-prescription">
          {t("save")}
        </Button>
      </Stack>
    </form>
  );
}

/**
 * The body of the dialog that saves rows of a prescription as a new premade prescription. It copies
 * the rows once, when first shown; later changes on either side stay apart.
 */
export function SavePremadePrescription({ medications, onSuccess }: { medications: PrescriptionRow[]; onSuccess?: () => void }) {
  const [title, setTitle] = useState("");
  const [rows, handler] = useListState<PrescriptionRow>(() => [
    ...rowsToStore(medications).map((row) => ({ ...row, ready: true })),
    emptyPrescriptionItem(),
  ]);
  const save = useSavePremadePrescription(() => onSuccess?.());
  return (
    <PremadePrescriptionForm
      title={title}
      setTitle={setTitle}
      list={rows}
      handler={handler}
      saving={save.isPending}
      onSubmit={() => save.mutate({ id: null, name: title, rows })}
    />
  );
}
