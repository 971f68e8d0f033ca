import { Button, Grid, Group, NumberInput, Select, Stack, Text, Textarea, TextInput, ThemeIcon, Title } from "@mantine/core";
import { DatePickerInput } from "@mantine/dates";
import { useForm } from "@mantine/form";
import {
  IconCalendar,
  IconCash,
  IconCheck,
  IconFirstAidKit,
  IconBuildingHospital,
  IconNotes,
  IconReportMedical,
  IconUser,
  IconVaccine,
  IconCut,
} from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useRef, useState, type FormEvent, type ReactNode } from "react";
import { commands, type OperationFull, type Patient } from "../../bindings";
import { SelectCreatable } from "../../components";
import { useTranslation } from "../../i18n";
import { useNotifications } from "../../utils/hooks";
import { useCatalogNames } from "../../utils/useCatalogNames";
import { initialOperationValues, OPERATION_STATUSES, operationRecord, type OperationFormValues } from "./operationForm";

export type OperationsFormViewProps = {
  title: string;
  patient?: Patient;
  operation?: OperationFull;
  onSuccess?: () => void;
};

/** The patient chosen by name: the first page of the patient list for the typed text. */
function PatientPicker({ value, onChange, error }: { value: string; onChange: (id: string) => void; error?: string }) {
  const t = useTranslation();
  const [search, setSearch] = useState("");
  const { data } = useQuery({
    queryKey: ["patientsList", search],
    queryFn: () => commands.patientsList(1, search, "full_name ASC"),
  });
  const options = (data?.data ?? []).map((patient) => ({ value: patient.id, label: patient.fullName }));
  return (
    <Select
      label={t("patient")}
      withAsterisk
      leftSection={<IconUser size={18} />}
      searchable
      data={options}
      filter={({ options: all }) => all}
      searchValue={search}
      onSearchChange={setSearch}
      value={value || null}
      onChange={(id) => onChange(id ?? "")}
      error={error}
      data-testid="operation-patient"
    />
  );
}

/** Creates (no operation given) or edits an operation; the patient is fixed when given. */
export function OperationsFormView({ title, patient, operation, onSuccess }: OperationsFormViewProps) {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const form = useForm<OperationFormValues>({
    initialValues: initialOperationValues(patient, operation),
    validate: {
      patientId: (value) => (value ? null : t("noPatient")),
      surgeryName: (value) => (value ? null : t("surgeryNameFieldDesc")),
      hospitalName: (value) => (value ? null : t("hospitalNameFieldDesc")),
    },
  });
  const [newId] = useState(() => crypto.randomUUID());
  const saving = useRef(false);
  const hospitals = useCatalogNames({ key: "hospitalsListAll", listAll: commands.hospitalsListAll, create: commands.hospitalsCreate });
  const surgeries = useCatalogNames({ key: "surgeriesListAll", listAll: commands.surgeriesListAll, create: commands.surgeriesCreate });
  // A required name from its catalog, with the form's message under it.
  const namePicker = (field: "hospitalName" | "surgeryName", label: string, icon: ReactNode, catalog: ReturnType<typeof useCatalogNames>) => (
    <>
      <SelectCreatable
        label={label}
        required
        leftSection={icon}
        data={catalog.options}
        onCreate={catalog.createName}
        value={form.getValues()[field]}
        onChange={(name) => form.setFieldValue(field, name)}
      />
      {form.errors[field] && (
        <Text c="red" size="xs" mt={-12}>
          {form.errors[field]}
        </Text>
      )}
    </>
  );

  const save = useMutation({
    mutationFn: (values: OperationFormValues) => {
      const record = operationRecord(values, operation ? operation.operation.id : newId);
      return operation ? commands.operationsUpdate(record) : commands.operationsCreate(record);
    },
    onSuccess: async () => {
      await Promise.all(
        // The patient's page and the operation lists show the saved operation too.
        [
          "surgeriesListAll",
          "hospitalsList",
          "hospitalsListAll",
          "visitsActiveSession",
          "patientsRetrieve",
          "operationsList",
          "operationsFindOne",
          "operations_find_one",
          "operationsStatistics",
        ].map((key) => queryClient.invalidateQueries({ queryKey: [key] })),
      );
      notifications.success(t("surgerySavedSuccessfully"));
      onSuccess?.();
    },
    onSettled: () => {
      saving.current = false;
    },
  });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (saving.current || form.validate().hasErrors) return;
    saving.current = true;
    save.mutate(form.getValues());
  };

  const values = form.getValues();
  return (
    <form onSubmit={submit} noValidate data-testid="operation-form">
      <Stack>
        <Group justify="space-between">
          <Group gap="xs">
            <ThemeIcon variant="transparent" size={32}>
              <IconFirstAidKit size={32} />
            </ThemeIcon>
            <Title order={3}>{title}</Title>
          </Group>
          <Button type="submit" leftSection={<IconCheck size={18} />} loading={save.isPending}>
            {t("save")}
          </Button>
        </Group>
        <Grid>
          <Grid.Col span={6}>
            <Stack>
              {patient ? (
                <TextInput label={t("patient")} withAsterisk readOnly variant="filled" leftSection={<IconUser size={18} />} value={patient.fullName} />
              ) : (
                <PatientPicker
                  value={values.patientId}
                  onChange={(id) => form.setFieldValue("patientId", id)}
                  error={form.errors.patientId as string | undefined}
                />
              )}
              <DatePickerInput
                label={t("date")}
                clearable
                valueFormat="YYYY-MM-DD"
                leftSection={<IconCalendar size={18} />}
                value={values.datetime || null}
                onChange={(day) => form.setFieldValue("datetime", day ?? "")}
                data-testid="operation-date"
              />
              {namePicker("hospitalName", t("hospital"), <IconBuildingHospital size={18} />, hospitals)}
              {namePicker("surgeryName", t("surgery"), <IconCut size={18} />, surgeries)}
              <Select
                label={t("status")}
                allowDeselect={false}
                data={OPERATION_STATUSES.map((status) => ({ value: status, label: status }))}
                {...form.getInputProps("status")}
              />
              <Group grow>
                {(["price", "profit"] as const).map((field) => (
                  <NumberInput
                    key={field}
                    label={t(field)}
                    withAsterisk
                    step={100000}
                    thousandSeparator=","
                    allowDecimal={false}
                    // A price is never below 0; a profit can be a loss. Both are stored in 32 bits.
                    min={field === "price" ? 0 : -2147483648}
                    max={2147483647}
                    leftSection={<IconCash size={18} />}
                    {...form.getInputProps(field)}
                  />
                ))}
              </Group>
            </Stack>
          </Grid.Col>
          <Grid.Col span={6}>
            <Stack>
              <TextInput label={t("assistant")} leftSection={<IconReportMedical size={18} />} {...form.getInputProps("assistant")} />
              <TextInput label={t("anesthetist")} leftSection={<IconFirstAidKit size={18} />} {...form.getInputProps("anesthetist")} />
              <TextInput label={t("anesthesia")} leftSection={<IconVaccine size={18} />} {...form.getInputProps("anesthesia")} />
              <Textarea label={t("summary")} autosize minRows={7} leftSection={<IconNotes size={18} />} {...form.getInputProps("summary")} />
            </Stack>
          </Grid.Col>
        </Grid>
      </Stack>
    </form>
  );
}
