import { Tabs } from "@mantine/core";
import { IconReportMedical } from "@tabler/icons-react";
import type { ComponentType } from "react";
import { PageHeader } from "../../components";
import { useTranslation } from "../../i18n";
import { Shell } from "../../shell/Shell";
import {
  AllergiesView,
  ChronicIllnessesView,
  ComplaintsCatalogView,
  DiagnosesCatalogView,
  DrugsView,
  HospitalsView,
  SignsView,
  SurgeriesView,
  TestsCatalogView,
} from "./views";

const TABS: { value: string; labelKey: string; Panel: ComponentType }[] = [
  { value: "tests", labelKey: "tests", Panel: TestsCatalogView },
  { value: "chronics", labelKey: "chronicIllnesses", Panel: ChronicIllnessesView },
  { value: "allergies", labelKey: "allergies", Panel: AllergiesView },
  { value: "surgeries", labelKey: "surgeries", Panel: SurgeriesView },
  { value: "hospitals", labelKey: "hospitals", Panel: HospitalsView },
  { value: "complaints", labelKey: "complaints", Panel: ComplaintsCatalogView },
  { value: "signs", labelKey: "signs", Panel: SignsView },
  { value: "diagnoses", labelKey: "diagnoses", Panel: DiagnosesCatalogView },
  { value: "drugs", labelKey: "drugs", Panel: DrugsView },
];

/** The clinic's name catalogs, one tab each; a tab that is left forgets its page, search and dialog. */
export function ClinicDataPage() {
  const t = useTranslation();
  return (
    <Shell>
      <Tabs variant="pills" orientation="horizontal" defaultValue="tests" keepMounted={false}>
        <PageHeader icon={<IconReportMedical size={30} />} label={t("clinicData")}>
          <Tabs.List>
            {TABS.map(({ value, labelKey }) => (
              <Tabs.Tab key={value} value={value}>
                {t(labelKey)}
              </Tabs.Tab>
            ))}
          </Tabs.List>
        </PageHeader>
        {TABS.map(({ value, Panel }) => (
          <Tabs.Panel key={value} value={value} pt="md">
            <Panel />
          </Tabs.Panel>
        ))}
      </Tabs>
    </Shell>
  );
}
