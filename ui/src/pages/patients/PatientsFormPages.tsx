import { Container, Group, Paper, ThemeIcon, Title } from "@mantine/core";
import { IconUser } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { useParams } from "react-router";
import { commands } from "../../bindings";
import { useTranslation } from "../../i18n";
import { Shell } from "../../shell/Shell";
import { PatientsFormView } from "./PatientsFormView";

function FormFrame({ title, shadow, padding, children }: { title: string; shadow?: string; padding: string; children: ReactNode }) {
  return (
    <Shell>
      <Container size="xs">
        <Paper withBorder shadow={shadow} p={padding}>
          <Group mb="md" gap="xs">
            <ThemeIcon variant="transparent" size={32}>
              <IconUser />
            </ThemeIcon>
            <Title order={3} c="gray.7">
              {title}
            </Title>
          </Group>
          {children}
        </Paper>
      </Container>
    </Shell>
  );
}

/** "/patients/add": a new patient (with "?type=Diagnoses", saving also opens a visit for it). */
export function PatientsAddPage() {
  const t = useTranslation();
  return (
    <FormFrame title={t("addNewPatient")} shadow="sm" padding="md">
      <PatientsFormView submitLabel={t("addPatient")} />
    </FormFrame>
  );
}

/** "/patients/edit/:id": the patient as stored now, in the same form. */
export function PatientsEditPage() {
  const t = useTranslation();
  const { id } = useParams();
  const { data: patient } = useQuery({
    queryKey: ["patients_retrieve", id],
    queryFn: () => commands.patientsRetrieve(id ?? ""),
    enabled: Boolean(id),
    gcTime: 0,
  });
  if (!patient) return <Shell> - </Shell>;
  return (
    <FormFrame title={t("edit")} padding="sm">
      <PatientsFormView patient={patient} submitLabel={t("edit")} />
    </FormFrame>
  );
}
