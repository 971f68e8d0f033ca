import { useForm } from "@mantine/form";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useAtomValue, useStore } from "jotai";
import { rxSettingsAtom, settingsAtom } from "../../atoms";
import { commands, type RxSettings, type Settings } from "../../bindings";
import { useTranslation } from "../../i18n";
import { isValidVisitPrice, settingsToSave } from "./settingsForm";

/**
 * The two settings forms, each starting from the state loaded at start. A successful save marks
 * the state's loader stale (so the state reloads) and calls `onSaved`; a failed one shows nothing
 * and keeps the form as it is. A price that cannot be stored is not sent: its field shows why.
 */
export function useSettingsForm(onSaved: () => void) {
  const store = useStore();
  const queryClient = useQueryClient();
  const t = useTranslation();
  const settingsForm = useForm<Settings<string[]>>({
    initialValues: useAtomValue(settingsAtom),
    // An empty or fractional price would be refused by the back end: the field says so instead.
    validate: { defaultVisitPrice: (value) => (isValidVisitPrice(value) ? null : t("priceNotWhole")) },
  });
  const rxSettingsForm = useForm<RxSettings<string[]>>({ initialValues: useAtomValue(rxSettingsAtom) });

  const saveSettings = useMutation({
    mutationFn: (data: Settings<string[]>) => commands.setSettings(data),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: ["getSettings"] });
      onSaved();
    },
  });
  const saveRxSettings = useMutation({
    mutationFn: (data: RxSettings<string[]>) => commands.setRxSettings(data),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: ["getRxSettings"] });
      onSaved();
    },
  });

  return {
    settings: {
      form: settingsForm,
      submit: settingsForm.onSubmit((values) =>
        saveSettings.mutate(settingsToSave(values, store.get(settingsAtom).patientFields)),
      ),
      isSaving: saveSettings.isPending,
    },
    rxSettings: {
      form: rxSettingsForm,
      submit: rxSettingsForm.onSubmit((values) => saveRxSettings.mutate(values)),
      isSaving: saveRxSettings.isPending,
    },
  };
}
