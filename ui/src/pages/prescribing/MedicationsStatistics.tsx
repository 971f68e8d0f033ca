import { Center, Text } from "@mantine/core";
import { IconPill, IconPrescription } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { commands } from "../../bindings";
import { NumbersStats, PieStat, StatContainer } from "../../components";
import { useTranslation } from "../../i18n";

/** The medication statistics: the most prescribed medications, and how many medications and premade prescriptions there are. */
export function MedicationsStatistics() {
  const t = useTranslation();
  const { data } = useQuery({ queryKey: ["medicationsStatistics"], queryFn: () => commands.medicationsStatistics() });
  const mostCommon = data?.mostCommon ?? [];
  return (
    <StatContainer>
      {mostCommon.length > 0 ? (
        <PieStat title={t("medications")} data={mostCommon.map((entry) => ({ name: entry.name, value: entry.count }))} />
      ) : (
        <Center h="100%">
          <Text c="gray">{t("statWillAppearWhenYouHaveData", t("medications"))}</Text>
        </Center>
      )}
      <NumbersStats
        items={[
          { label: t("medications"), icon: <IconPill size={40} />, number: data?.medicationsCount ?? 0 },
          { label: t("premadePrescriptions"), icon: <IconPrescription size={40} />, number: data?.premadePrescriptionsCount ?? 0 },
        ]}
      />
    </StatContainer>
  );
}
