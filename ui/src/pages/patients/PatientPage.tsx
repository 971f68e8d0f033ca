import { Button, Paper, Stack, Tooltip } from "@mantine/core";
import { IconPlus } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { useNavigate, useParams } from "react-router";
import { activeSessionAtom, settingsAtom } from "../../atoms";
import { commands } from "../../bindings";
import { useTranslation } from "../../i18n";
import { Shell } from "../../shell/Shell";
import { VisitsHistory } from "../session/VisitsHistory";
import { useNotifications } from "../../utils/hooks";
import { newVisit } from "../session/sessionLogic";
import { PatientInfoView } from "./PatientInfoView";

/** "/patients/:id": the patient aside, a new visit for them, and their past visits. */
export function PatientPage() {
  const t = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const { id } = useParams();
  const settings = useAtomValue(settingsAtom);
  const activeSession = useAtomValue(activeSessionAtom);

  const { data: patient } = useQuery({
    queryKey: ["patientsRetrieve", id],
    queryFn: () => commands.patientsRetrieve(id ?? ""),
    enabled: Boolean(id),
    gcTime: 0,
  });
  const { data: visits } = useQuery({
    queryKey: ["visitsPatientVisits", id],
    queryFn: () => commands.visitsPatientVisits(id ?? ""),
    enabled: Boolean(patient),
  });

  const openVisit = useMutation({
    mutationFn: () => commands.visitsCreate(newVisit(id ?? "", settings.defaultVisitPrice)),
    onSuccess: async () => {
      navigate("/");
      await queryClient.invalidateQueries({ queryKey: ["visitsActiveSession"] });
      notifications.success(t("sessionOpened"));
    },
  });

  // A patient deleted elsewhere reads back as a record without an id.
  if (!patient || !patient.id || !visits) return <Shell> - </Shell>;
  return (
    <Shell aside={<PatientInfoView type="Patient" patient={patient} />}>
      <Stack>
        <Paper withBorder p="md">
          <Tooltip label={t("thereIsActiveSession")} w={220} multiline withArrow position="bottom" openDelay={200} disabled={!activeSession}>
            <Button fullWidth leftSection={<IconPlus size={18} />} disabled={Boolean(activeSession)} loading={openVisit.isPending} onClick={() => openVisit.mutate()}>
              {t("openNewVisit")}
            </Button>
          </Tooltip>
        </Paper>
        <Paper withBorder p="md">
          <VisitsHistory visits={visits} />
        </Paper>
      </Stack>
    </Shell>
  );
}
