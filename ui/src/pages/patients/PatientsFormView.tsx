import { Button, Divider, FocusTrap, Group, NumberInput, Select, SimpleGrid, Stack, TextInput } from "@mantine/core";
import { DatePickerInput } from "@mantine/dates";
import { useForm } from "@mantine/form";
import { IconCalendar, IconCheck, IconMapPin, IconPhone, IconReportMoney, IconUser } from "@tabler/icons-react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import dayjs from "dayjs";
import { useAtomValue } from "jotai";
import { useRef, useState, type FormEvent, type ReactNode } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { settingsAtom } from "../../atoms";
import { commands, type Patient, type PatientCreateOrUpdate } from "../../bindings";
import { MultiSelectCreatable } from "../../components";
import { useTranslation } from "../../i18n";
import { useNotifications } from "../../utils/hooks";
import {
  ageOf,
  birthDayError,
  birthDayOfAge,
  fullNameError,
  initialBirthDay,
  initialFormValues,
  patientRecord,
  phoneNumberError,
  type PatientFormValues,
} from "./patientForm";
import { useCatalogNames } from "../../utils/useCatalogNames";

export type PatientsFormViewProps = {
  patient?: Patient;
  submitLabel: string;
  /** One input alone (a form-value name such as "phoneNumber"); the settings are not consulted. */
  showOnlyField?: string;
  onSuccess?: () => void;
};

/** The settings' field key of each form value that has an input in the full form. */
const SETTINGS_KEY: Record<string, string> = {
  illnessesNames: "chronicIllnesses",
  allergiesNames: "allergies",
  surgeriesNames: "surgeries",
  drugsNames: "drugHistory",
};
const settingsKeyOf = (field: string) => SETTINGS_KEY[field] ?? field;

const YES_NO = ["Yes", "No", "NotSpecified"];
const BLOOD_TYPES = ["A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"];

/** Creates or edits a patient, showing the fields the settings switch on (or the one field asked for). */
export function PatientsFormView({ patient, submitLabel, showOnlyField, onSuccess }: PatientsFormViewProps) {
  const t = useTranslation();
  const navigate = useNavigate();
  const [searchParams] = useSearchParams();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const { patientFields } = useAtomValue(settingsAtom);

  const shown = (field: string) =>
    showOnlyField !== undefined ? showOnlyField === field : patientFields.includes(settingsKeyOf(field));

  const form = useForm<PatientFormValues>({
    initialValues: initialFormValues(patient),
    validate: {
      fullName: (value) => (shown("fullName") ? fullNameError(t, value) : null),
      phoneNumber: (value) => (shown("phoneNumber") ? phoneNumberError(t, value) : null),
    },
  });
  const [birthDay, setBirthDay] = useState<string | null>(() => initialBirthDay(patient));
  const [age, setAge] = useState<number | string>(() => ageOf(initialBirthDay(patient)));
  const [birthError, setBirthError] = useState<string | null>(null);
  // A new patient keeps one id for the life of the form: a save that slipped through twice
  // would be refused by the database instead of making a second patient.
  const [newId] = useState(() => crypto.randomUUID());
  const saving = useRef(false);

  const illnesses = useCatalogNames({
    key: "chronicIllnessesListAll",
    listAll: commands.chronicIllnessesListAll,
    create: commands.chronicIllnessesCreate,
  });
  const allergies = useCatalogNames({ key: "allergiesListAll", listAll: commands.allergiesListAll, create: commands.allergiesCreate });
  const surgeries = useCatalogNames({ key: "surgeriesListAll", listAll: commands.surgeriesListAll, create: commands.surgeriesCreate });
  const drugs = useCatalogNames({ key: "drugsListAll", listAll: commands.drugsListAll, create: commands.drugsCreate });

  const save = useMutation({
    mutationFn: (record: PatientCreateOrUpdate) =>
      patient ? commands.patientsUpdate(record) : commands.patientsCreate(record, searchParams.get("type") === "Diagnoses"),
    onSuccess: async () => {
      await Promise.all(
        ["patientsList", "patientsRetrieve", "operationsFindOne", "visitsActiveSession"].map((key) =>
          queryClient.invalidateQueries({ queryKey: [key] }),
        ),
      );
      if (onSuccess) {
        onSuccess();
      } else {
        navigate(-1);
        notifications.success(t("patientSavedSuccessfully"));
      }
    },
    onSettled: () => {
      saving.current = false;
    },
  });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    // A second press before the first save has answered is ignored (the button's loading state
    // comes one render later).
    if (saving.current) return;
    const invalid = form.validate().hasErrors;
    const dateError = shown("birthDate") ? birthDayError(t, birthDay) : null;
    setBirthError(dateError);
    if (invalid || dateError) return;
    saving.current = true;
    save.mutate(patientRecord(form.getValues(), birthDay ?? initialBirthDay(), patient ? patient.id : newId));
  };

  const typeAge = (value: number | string) => {
    setAge(value);
    if (typeof value === "number") {
      setBirthDay(birthDayOfAge(value));
      setBirthError(null);
    }
  };
  const pickBirthDay = (value: string | null) => {
    setBirthDay(value);
    setAge(ageOf(value));
    setBirthError(null);
  };

  const select = (field: keyof PatientFormValues, data: { value: string; label: string }[], searchable = false) => (
    <Select label={t(field)} data={data} allowDeselect={false} searchable={searchable} {...form.getInputProps(field)} />
  );
  const yesNo = YES_NO.map((value) => ({ value, label: t(value === "NotSpecified" ? "notSpecified" : value.toLowerCase()) }));
  const notSpecified = { value: "NotSpecified", label: t("notSpecified") };
  const names = (field: keyof PatientFormValues, label: string, catalog: ReturnType<typeof useCatalogNames>) => (
    <MultiSelectCreatable
      label={label}
      data={catalog.options}
      onCreate={catalog.createName}
      value={form.getValues()[field] as string[]}
      onChange={(value) => form.setFieldValue(field, value)}
    />
  );

  const inputs: Record<string, () => ReactNode> = {
    fileCode: () => <TextInput label={t("fileCode")} leftSection={<IconUser size={18} />} {...form.getInputProps("fileCode")} />,
    fullName: () => (
      <TextInput label={t("fullName")} withAsterisk leftSection={<IconUser size={18} />} {...form.getInputProps("fullName")} />
    ),
    birthDate: () => (
      <Group align="flex-start" wrap="nowrap">
        <NumberInput
          w={100}
          label={t("age")}
          withAsterisk
          hideControls
          allowDecimal={false}
          value={age}
          onChange={typeAge}
          error={birthError ? true : undefined}
          data-testid="patient-age"
        />
        <DatePickerInput
          className="fg-1"
          label={t("birthDate")}
          withAsterisk
          clearable
          clearButtonProps={{ "aria-label": t("clear") }}
          maxDate={dayjs().format("YYYY-MM-DD")}
          defaultLevel="decade"
          valueFormat="YYYY-MM-DD"
          leftSection={<IconCalendar size={18} />}
          value={birthDay}
          onChange={pickBirthDay}
          error={birthError}
          data-testid="patient-birth-date"
        />
      </Group>
    ),
    phoneNumber: () => (
      <TextInput label={t("phoneNumber")} leftSection={<IconPhone size={18} />} {...form.getInputProps("phoneNumber")} />
    ),
    address: () => <TextInput label={t("address")} leftSection={<IconMapPin size={18} />} {...form.getInputProps("address")} />,
    gender: () =>
      select("gender", [
        { value: "Male", label: t("male") },
        { value: "Female", label: t("female") },
      ]),
    maritalStatus: () =>
      select("maritalStatus", [
        notSpecified,
        ...["Single", "Married", "Divorced", "Widowed"].map((value) => ({ value, label: t(value.toLowerCase()) })),
      ]),
    weight: () => <NumberInput label={t("weight")} min={0} decimalScale={1} {...form.getInputProps("weight")} />,
    height: () => <NumberInput label={t("height")} min={0} decimalScale={1} {...form.getInputProps("height")} />,
    job: () => <TextInput label={t("job")} leftSection={<IconReportMoney size={18} />} {...form.getInputProps("job")} />,
    isSmoker: () => select("isSmoker", yesNo),
    isAlcoholic: () => select("isAlcoholic", yesNo),
    bloodType: () => select("bloodType", [notSpecified, ...BLOOD_TYPES.map((value) => ({ value, label: value }))], true),
    isPregnant: () => select("isPregnant", yesNo),
    isBreastfeeding: () => select("isBreastfeeding", yesNo),
    hadIvf: () => select("hadIvf", yesNo),
    hadIui: () => select("hadIui", yesNo),
    numberChildren: () => <TextInput label={t("numberChildren")} {...form.getInputProps("numberChildren")} />,
    numberPregnancies: () => <TextInput label={t("numberPregnancies")} {...form.getInputProps("numberPregnancies")} />,
    numberMiscarriages: () => <TextInput label={t("numberMiscarriages")} {...form.getInputProps("numberMiscarriages")} />,
    babyFeedingMethod: () =>
      select("babyFeedingMethod", [
        { value: "Breast", label: t("breastFeeding") },
        { value: "Bottle", label: t("bottleFeeding") },
        { value: "Mixed", label: t("mixed") },
        notSpecified,
      ]),
    babyBirthMethod: () =>
      select("babyBirthMethod", [
        { value: "Natural", label: t("natural") },
        { value: "Surgery", label: t("surgery") },
        notSpecified,
      ]),
    illnessesNames: () => names("illnessesNames", t("chronicIllnesses"), illnesses),
    allergiesNames: () => names("allergiesNames", t("allergies"), allergies),
    surgeriesNames: () => names("surgeriesNames", t("surgeries"), surgeries),
    drugsNames: () => names("drugsNames", t("drugHistory"), drugs),
  };
  const part = (fields: string[]) => fields.filter(shown).map((field) => <div key={field}>{inputs[field]()}</div>);

  return (
    <FocusTrap active>
      <form onSubmit={submit} noValidate data-testid="patient-form">
        <Stack>
          {showOnlyField !== undefined ? (
            inputs[showOnlyField]?.()
          ) : (
            <>
              {part(["fullName", "birthDate", "phoneNumber", "address"])}
              <Divider />
              <SimpleGrid cols={2}>
                {part([
                  "gender",
                  "maritalStatus",
                  "weight",
                  "height",
                  "job",
                  "isSmoker",
                  "isAlcoholic",
                  "bloodType",
                  "isPregnant",
                  "isBreastfeeding",
                  "hadIvf",
                  "hadIui",
                  "numberChildren",
                  "numberPregnancies",
                  "numberMiscarriages",
                  "babyFeedingMethod",
                  "babyBirthMethod",
                ])}
              </SimpleGrid>
              <Divider />
              {part(["illnessesNames", "allergiesNames", "surgeriesNames", "drugsNames"])}
            </>
          )}
          <Button type="submit" leftSection={<IconCheck size={18} />} loading={save.isPending}>
            {submitLabel}
          </Button>
        </Stack>
      </form>
    </FocusTrap>
  );
}
