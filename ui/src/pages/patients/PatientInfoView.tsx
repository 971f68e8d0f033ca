import { ActionIcon, Badge, Group, Modal, Paper, Stack, Table, Text, ThemeIcon } from "@mantine/core";
import {
  IconAddressBook,
  IconMicroscope,
  IconPlus,
  IconReportMedical,
  IconCut,
} from "@tabler/icons-react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import dayjs from "dayjs";
import { useAtomValue } from "jotai";
import { useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { settingsAtom } from "../../atoms";
import { commands, type OperationMini, type Patient } from "../../bindings";
import { EditDeleteMenu, InfoItem } from "../../components";
import { useTranslation } from "../../i18n";
import { openFileDialog } from "../../plugins";
import { toRfc3339Format } from "../../utils/dates";
import { useModals, useNotifications } from "../../utils/hooks";
import { invalidatePapers } from "../../utils/papers";
import { OperationsFormView } from "../operations/OperationsFormView";
import { OperationView } from "../operations/OperationView";
import { PapersView } from "./PapersView";
import { PatientsFormView } from "./PatientsFormView";
import { medicalLines, personalLines, type InfoLine } from "./patientInfo";

const PAPER_IMAGE_FILTER = { name: "Image", extensions: ["png", "jpg", "jpeg"] };

function Section({ icon, title, action, children }: { icon: ReactNode; title: string; action?: ReactNode; children: ReactNode }) {
  return (
    <Stack gap="xs">
      <Group justify="space-between" wrap="nowrap">
        <Group gap="xs" wrap="nowrap">
          <ThemeIcon variant="transparent" color="gray">
            {icon}
          </ThemeIcon>
          <Text fw={600}>{title}</Text>
        </Group>
        {action}
      </Group>
      <Paper withBorder p="sm">
        {children}
      </Paper>
    </Stack>
  );
}

/** An image picked by the doctor, stored as a paper of the patient. False when the dialog was cancelled. */
function usePaperUpload(patientId: string) {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  return useMutation({
    mutationFn: async () => {
      const file = await openFileDialog({ filters: [PAPER_IMAGE_FILTER] });
      if (file === null) return false;
      await commands.papersUpload({ file, tests: [], note: "", connectionId: "", patientId, datetime: toRfc3339Format(dayjs()) });
      return true;
    },
    onSuccess: async (uploaded) => {
      if (!uploaded) return;
      await invalidatePapers(queryClient);
      notifications.success(t("uploaded"));
    },
  });
}

function OperationsSection({ patient }: { patient: Patient }) {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const [adding, setAdding] = useState(false);
  const [shown, setShown] = useState<OperationMini | null>(null);
  const deleted = async () => {
    await Promise.all(
      ["operationsList", "visitsActiveSession", "patientsRetrieve", "operationsFindOne"].map((key) =>
        queryClient.invalidateQueries({ queryKey: [key] }),
      ),
    );
    setShown(null);
    notifications.info(t("operationDeleted"));
  };
  return (
    <Section
      icon={<IconCut />}
      title={t("operations")}
      action={
        <ActionIcon variant="light" aria-label={t("addSurgery")} onClick={() => setAdding(true)}>
          <IconPlus size={18} />
        </ActionIcon>
      }
    >
      {patient.operations.length === 0 ? (
        <Text c="gray" ta="center">
          {t("noSurgeryRegistered")}
        </Text>
      ) : (
        <Table highlightOnHover className="wrap-rows" data-testid="patient-operations">
          <Table.Tbody>
            {patient.operations.map((operation) => {
              const date = dayjs(operation.datetime);
              return (
                <Table.Tr key={operation.id} style={{ cursor: "pointer" }} onClick={() => setShown(operation)}>
                  <Table.Td w="65%" className="fit-narrow">
                    <Badge variant="light" tt="none" className="cell-wrap" dir="auto">
                      {operation.surgeryName}
                    </Badge>
                  </Table.Td>
                  <Table.Td ta="end" style={{ whiteSpace: "nowrap" }}>
                    {operation.datetime && date.isValid() ? (
                      <Badge variant="outline" className="badge-whole">
                        {date.format("YYYY-MM-DD")}
                      </Badge>
                    ) : (
                      <Text size="sm">{t("notSpecified")}</Text>
                    )}
                  </Table.Td>
                </Table.Tr>
              );
            })}
          </Table.Tbody>
        </Table>
      )}
      <Modal opened={adding} onClose={() => setAdding(false)} size="xl" withCloseButton={false}>
        {adding && <OperationsFormView title={t("add")} patient={patient} onSuccess={() => setAdding(false)} />}
      </Modal>
      <Modal opened={shown !== null} onClose={() => setShown(null)} withCloseButton={false}>
        {shown && <OperationView operation={shown} onDeleteSuccess={() => void deleted()} />}
      </Modal>
    </Section>
  );
}

/** The patient aside: personal and medical lines with one-field edits, operations and papers. */
export function PatientInfoView({ type, patient }: { type: "Patient" | "Diagnoses"; patient: Patient }) {
  const t = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const modals = useModals();
  const { patientFields } = useAtomValue(settingsAtom);
  const [editing, setEditing] = useState<string | null>(null);
  const upload = usePaperUpload(patient.id);

  const remove = useMutation({
    mutationFn: () => commands.patientsDelete(patient.id),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: ["visitsActiveSession"] });
      notifications.success(t("patientDeleted"));
      navigate(window.location.pathname === "/" ? "/" : "/patients");
    },
  });

  const item = (line: InfoLine) => (
    <InfoItem
      key={line.key}
      label={line.label}
      value={line.value}
      notSpecified={line.notSpecified}
      dir={line.dir}
      onEditClick={line.field && !Array.isArray(line.value) ? () => setEditing(line.field ?? null) : undefined}
    />
  );
  const medical = medicalLines(t, patient, patientFields);

  return (
    <Stack px="md" gap="lg" data-testid="patient-info">
      <Section
        icon={<IconAddressBook />}
        title={t("patientInfo")}
        action={<EditDeleteMenu editTo={`/patients/edit/${patient.id}?type=${type}`} onDelete={() => modals.confirm(() => remove.mutate())} />}
      >
        <Stack gap="xs">{personalLines(t, patient, patientFields).map(item)}</Stack>
      </Section>
      {medical.length > 0 && (
        <Section icon={<IconReportMedical />} title={t("medicalInfo")}>
          <Stack gap="xs">{medical.map(item)}</Stack>
        </Section>
      )}
      {patientFields.includes("surgeries") && <OperationsSection patient={patient} />}
      <Section
        icon={<IconMicroscope />}
        title={t("papers")}
        action={
          <ActionIcon variant="light" aria-label={t("addPaper")} loading={upload.isPending} onClick={() => upload.mutate()}>
            <IconPlus size={18} />
          </ActionIcon>
        }
      >
        <PapersView patientId={patient.id} />
      </Section>
      <Modal opened={editing !== null} onClose={() => setEditing(null)} withCloseButton={false}>
        {editing !== null && (
          <PatientsFormView patient={patient} showOnlyField={editing} submitLabel={t("edit")} onSuccess={() => setEditing(null)} />
        )}
      </Modal>
    </Stack>
  );
}
