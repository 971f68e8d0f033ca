import { useForm } from "@mantine/form";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useAtomValue, useStore } from "jotai";
import { rxSettingsAtom, settingsAtom } from "../../atoms";
import { invoke, type RxSettings, type Settings } from "../../shell/backend";
import { settingsToSave } from "./settingsForm";

/**
 * The two settings forms, each starting from the state loaded at start. A successful save marks
 * the state's loader stale (so the state reloads) and calls `onSaved`; a failed one shows nothing
 * and keeps the form as it is.
 */
export function useSettingsForm(onSaved: () => void) {
  const store = useStore();
  const queryClient = useQueryClient();
  const settingsForm = useForm<Settings<string[]>>({ initialValues: useAtomValue(settingsAtom) });
  const rxSettingsForm = useForm<RxSettings<string[]>>({ initialValues: useAtomValue(rxSettingsAtom) });

  const saveSettings = useMutation({
    mutationFn: (data: Settings<string[]>) => invoke<null>("set_settings", { data }),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: ["getSettings"] });
      onSaved();
    },
  });
  const saveRxSettings = useMutation({
    mutationFn: (data: RxSettings<string[]>) => invoke<null>("set_rx_settings", { data }),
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
