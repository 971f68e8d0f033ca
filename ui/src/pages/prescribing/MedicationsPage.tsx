import { Grid, Stack } from "@mantine/core";
import { IconPill } from "@tabler/icons-react";
import { PageHeader } from "../../components";
import { useTranslation } from "../../i18n";
import { Shell } from "../../shell/Shell";
import { MedicationsStatistics } from "./MedicationsStatistics";
import { MedicationsView } from "./MedicationsView";
import { PremadePrescriptionsView } from "./PremadePrescriptionsView";

/** "/medications": the statistics, the medications catalog and the premade prescriptions. */
export function MedicationsPage() {
  const t = useTranslation();
  return (
    <Shell>
      <Stack data-testid="medications-page">
        <PageHeader icon={<IconPill size={30} />} label={t("medications")} />
        <MedicationsStatistics />
        <Grid columns={12}>
          <Grid.Col span={{ base: 12, md: 7 }}>
            <MedicationsView />
          </Grid.Col>
          <Grid.Col span={{ base: 12, md: 5 }}>
            <PremadePrescriptionsView />
          </Grid.Col>
        </Grid>
      </Stack>
    </Shell>
  );
}
