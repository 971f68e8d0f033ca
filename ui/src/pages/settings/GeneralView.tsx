import { Button, Group, MultiSelect, NumberInput, Paper, Select, Stack, Switch } from "@mantine/core";
import { SettingsRow } from "../../components/Settings";
import { useTranslation } from "../../i18n";
import { MAX_VISIT_PRICE } from "./settingsForm";
import { useSettingsForm } from "./useSettingsForm";

const SECTION_SWITCHES = [
  ["vitalSigns", "showVitalSigns", "showVitalSigns"],
  ["bodyMeasurements", "showBodyMeasurements", "showBodyMeasurements"],
  ["complaints", "showComplaints", "showComplaints"],
  ["examination", "showExamination", "showExamination"],
  ["eyesightExamination", "showEyesightExamination", "showEyesightExamination"],
] as const;

/** The whole window reloads after a save, which applies the language, direction, weekend and sections. */
export function reloadWindow(): void {
  window.location.reload();
}

/** The general settings: weekend, price, language and the workspace's sections. */
export function GeneralView({ onSaved = reloadWindow }: { onSaved?: () => void }) {
  const t = useTranslation();
  const { settings } = useSettingsForm(onSaved);
  const { form } = settings;
  return (
    <Paper withBorder p="md">
      <form onSubmit={settings.submit} data-testid="general-settings">
        <Stack>
          <SettingsRow label={t("weekendDays")} description={t("weekendDaysFieldDesc")}>
            <MultiSelect
              data={Array.from({ length: 7 }, (_, day) => ({ value: String(day), label: t(`day${day}`) }))}
              aria-label={t("weekendDays")}
              {...form.getInputProps("weekendDays")}
            />
          </SettingsRow>
          <SettingsRow label={t("consultationPrice")} description={t("consultationPriceDesc")}>
            <NumberInput
              step={5000}
              thousandSeparator=","
              min={0}
              max={MAX_VISIT_PRICE}
              allowDecimal={false}
              allowNegative={false}
              aria-label={t("consultationPrice")}
              {...form.getInputProps("defaultVisitPrice")}
            />
          </SettingsRow>
          <SettingsRow label={t("language")} description={t("languageFieldDesc")}>
            <Select
              data={[
                { value: "en", label: t("english") },
                { value: "ar", label: t("arabic") },
              ]}
              aria-label={t("language")}
              {...form.getInputProps("locale")}
            />
          </SettingsRow>
          {SECTION_SWITCHES.map(([label, description, field]) => (
            <SettingsRow key={field} label={t(label)} description={t(description)}>
              <Switch aria-label={t(label)} {...form.getInputProps(field, { type: "checkbox" })} />
            </SettingsRow>
          ))}
          <Group justify="flex-end">
            <Button type="submit" loading={settings.isSaving}>
              {t("save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Paper>
  );
}
