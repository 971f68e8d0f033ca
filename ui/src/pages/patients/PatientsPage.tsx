import { AreaChart } from "@mantine/charts";
import { Badge, Button, Group, Paper, Stack, Text } from "@mantine/core";
import { IconPlus, IconTransferIn, IconUsers } from "@tabler/icons-react";
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import dayjs from "dayjs";
import { useState } from "react";
import { Link } from "react-router";
import { commands, type PatientMini } from "../../bindings";
import { NumbersStats, PagedTable, SearchInput, SortInput, StatContainer } from "../../components";
import { useTranslation } from "../../i18n";
import { shell } from "../../plugins";
import { Shell } from "../../shell/Shell";
import { calcAge } from "../../utils/calcAge";
import { getGenderThemeIcon } from "../../utils/enums";
import { usePage } from "../../utils/paging";
import { formatPhoneNumber, formatPhoneNumberWA } from "../../utils/phone";

/** The messaging service's chat with a number (its international digits). */
export function chatLink(phone: string): string | null {
  const digits = formatPhoneNumberWA(phone);
  return digits ? `https://wa.me/${digits}` : null;
}

function PatientsStatistics() {
  const t = useTranslation();
  const { data } = useQuery({ queryKey: ["patientsStatistics"], queryFn: commands.patientsStatistics });
  return (
    <StatContainer>
      <Stack gap="xs">
        <Text fw={600}>{t("monthlyRegisteredPatients")}</Text>
        {data && (
          <AreaChart
            w="100%"
            maw={670}
            h={170}
            data={data.dailyPatients.map((day) => ({ date: dayjs(day.date).format("D"), count: day.count }))}
            dataKey="date"
            series={[{ name: "count", color: "primary" }]}
          />
        )}
      </Stack>
      <NumbersStats
        items={[
          { icon: <IconUsers size={50} />, label: t("allPatientsCount"), number: data?.allPatients ?? 0 },
          { icon: <IconTransferIn size={50} />, label: t("patientRegisteredThisMonth"), number: data?.thisMonthPatients ?? 0 },
        ]}
      />
    </StatContainer>
  );
}

/** "/patients": registrations, and the patients page by page, sorted and searched. */
export function PatientsPage() {
  const t = useTranslation();
  const { page, setPage, fromFirstPage } = usePage();
  const [search, setSearch] = useState("");
  const [sortBy, setSortBy] = useState("full_name ASC");

  const { data: reply } = useQuery({
    queryKey: ["patientsList", page, search, sortBy],
    queryFn: () => commands.patientsList(page, search, sortBy),
    // The rows on screen stay until the next page or search has come, instead of flashing empty.
    placeholderData: keepPreviousData,
  });

  return (
    <Shell>
      <Stack>
        <PatientsStatistics />
        <Paper withBorder p="md">
          <Stack>
            <Group justify="space-between">
              <Button component={Link} to="/patients/add" leftSection={<IconPlus size={18} />}>
                {t("addPatient")}
              </Button>
              <Group>
                <SortInput
                  placeholder={t("sortBy")}
                  data={[
                    { value: "full_name", label: t("name") },
                    { value: "birth_date", label: t("age") },
                  ]}
                  onChange={fromFirstPage(setSortBy)}
                />
                <SearchInput value={search} onChange={fromFirstPage(setSearch)} placeholder={t("searchPatient")} />
              </Group>
            </Group>
            <PagedTable<PatientMini>
              reply={reply}
              page={page}
              onPageChange={setPage}
              withColumnBorders
              columns={[
                { accessor: "gender", title: "", width: "5%", render: (patient) => getGenderThemeIcon(patient.gender) },
                {
                  accessor: "fullName",
                  title: t("name"),
                  width: "20%",
                  render: (patient) => (
                    <Button component={Link} to={`/patients/${patient.id}`} variant="subtle" color="gray" size="compact-sm" className="cell-wrap" dir="auto">
                      {patient.fullName}
                    </Button>
                  ),
                },
                { accessor: "birthDate", title: t("age"), width: "15%", render: (patient) => calcAge(t, patient.birthDate) },
                {
                  accessor: "phoneNumber",
                  title: t("phoneNumber"),
                  width: "20%",
                  render: (patient) => {
                    const link = chatLink(patient.phoneNumber);
                    return (
                      <Button
                        variant="subtle"
                        color="gray"
                        size="compact-sm"
                        dir="ltr"
                        onClick={() => {
                          if (link) shell.open(link).catch(() => undefined);
                        }}
                      >
                        {formatPhoneNumber(patient.phoneNumber)}
                      </Button>
                    );
                  },
                },
                {
                  accessor: "address",
                  title: t("address"),
                  width: "20%",
                  render: (patient) => (
                    <Text size="sm" dir="auto" style={{ overflowWrap: "anywhere" }}>
                      {patient.address}
                    </Text>
                  ),
                },
                {
                  accessor: "createdAt",
                  title: t("registrationDate"),
                  width: "20%",
                  render: (patient) => (
                    <Badge variant="light" color="gray" className="badge-whole">
                      {dayjs(patient.createdAt).format("YYYY-MM-DD ddd")}
                    </Badge>
                  ),
                },
              ]}
            />
          </Stack>
        </Paper>
      </Stack>
    </Shell>
  );
}
