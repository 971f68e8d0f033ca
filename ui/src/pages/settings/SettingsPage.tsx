import {
  IconClock,
  IconDatabase,
  IconPrescription,
  IconReportMedical,
  IconSettings,
  IconUsers,
} from "@tabler/icons-react";
import { useState } from "react";
import { SettingsShell, type SettingsTab } from "../../components/Settings";
import { useTranslation } from "../../i18n";
import { Shell } from "../../shell/Shell";
import { FrequenciesView } from "../prescribing/FrequenciesView";
import { DataBackupView } from "../backup/DataBackupView";
import { ReviewOfSystemsSettingsView } from "../clinic-data";
import { GeneralView } from "./GeneralView";
import { PatientsFieldsView } from "./PatientsFieldsView";
import { PrintLayoutSettingsView } from "./PrintLayoutSettingsView";

/** "/settings": the general settings, the print layout, the other subsystems' settings and the data tab. */
export function SettingsPage() {
  const t = useTranslation();
  const [tab, setTab] = useState<string | null>("general");
  const items: SettingsTab[] = [
    { value: "general", label: t("general"), icon: <IconSettings size={18} />, content: <GeneralView /> },
    { value: "prescription", label: t("prescription"), icon: <IconPrescription size={18} />, content: <PrintLayoutSettingsView /> },
    { value: "frequencies", label: t("frequencies"), icon: <IconClock size={18} />, content: <FrequenciesView /> },
    { value: "patientFields", label: t("patientFields"), icon: <IconUsers size={18} />, content: <PatientsFieldsView /> },
    {
      value: "reviewOfSystems",
      label: t("reviewOfSystems"),
      icon: <IconReportMedical size={18} />,
      content: <ReviewOfSystemsSettingsView />,
    },
    { value: "dataAndBackup", label: t("dataAndBackup"), icon: <IconDatabase size={18} />, content: <DataBackupView /> },
  ];
  return (
    <Shell>
      <SettingsShell value={tab} onChange={setTab} items={items} />
    </Shell>
  );
}
