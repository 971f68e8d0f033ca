import { Paper, Switch, Table, Text } from "@mantine/core";
import { useMutation } from "@tanstack/react-query";
import { useAtom } from "jotai";
import { useEffect, useState } from "react";
import { settingsAtom } from "../../atoms";
import { useTranslation } from "../../i18n";
import { commands } from "../../bindings";
import { FIXED_PATIENT_FIELDS, orderedPatientFields, PATIENT_FIELDS } from "./settingsForm";

/**
 * Which fields the patient form shows. Every change is written at once (and once when the tab is
 * built), and put into the settings state, so the patient form and a later General save see it.
 */
export function PatientsFieldsView() {
  const t = useTranslation();
  const [settings, setSettings] = useAtom(settingsAtom);
  const [active, setActive] = useState(() => new Set(settings.patientFields));
  const write = useMutation({ mutationFn: (data: string[]) => commands.setSettingsPatientFields(data) });
  const { mutate } = write;

  useEffect(() => {
    const fields = orderedPatientFields(active);
    mutate(fields);
    setSettings((current) => ({ ...current, patientFields: fields }));
  }, [active, mutate, setSettings]);

  const toggle = (field: string, on: boolean) =>
    setActive((current) => {
      const next = new Set(current);
      if (on) next.add(field);
      else next.delete(field);
      return next;
    });

  return (
    <Paper withBorder p="md">
      <Table data-testid="patient-fields">
        <Table.Thead>
          <Table.Tr>
            <Table.Th w="50%">{t("field")}</Table.Th>
            <Table.Th w="50%">{t("active")}</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {PATIENT_FIELDS.map((field) => (
            <Table.Tr key={field} data-field={field}>
              <Table.Td>{t(field)}</Table.Td>
              <Table.Td>
                {FIXED_PATIENT_FIELDS.includes(field) ? (
                  <Text size="sm" c="gray">
                    {t("alwaysOn")}
                  </Text>
                ) : (
                  <Switch
                    aria-label={t(field)}
                    checked={active.has(field)}
                    onChange={(event) => toggle(field, event.currentTarget.checked)}
                  />
                )}
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Paper>
  );
}
