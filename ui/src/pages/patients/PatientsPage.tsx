import { AreaChart } from "@mantine/charts";
import { Badge, Button, Group, Paper, Stack, Text } from "@mantine/core";
import { IconPlus, IconTransferIn, IconUsers } from "@tabler/icons-react";
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import dayjs from "dayjs";
import { DataTable } from "mantine-datatable";
import { useEffect, useState } from "react";
import { Link } from "react-router";
import { commands, type PatientMini } from "../../bindings";
import { NumbersStats, SearchInput, SortInput, StatContainer } from "../../components";
import { useTranslation } from "../../i18n";
import { shell } from "../../plugins";
import { Shell } from "../../shell/Shell";
import { calcAge } from "../../utils/calcAge";
import { PAGE_SIZE } from "../../utils/constants";
import { getGenderThemeIcon } from "../../utils/enums";
import { formatPhoneNumber, formatPhoneNumberWA } from "../../utils/phone";
import { pageThatExists } from "../clinic-data/catalogLogic";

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
            w={670}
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
  const [page, setPage] = useState(1);
  const [search, setSearch] = useState("");
  const [sortBy, setSortBy] = useState("full_name ASC");

  const { data: reply } = useQuery({
    queryKey: ["patientsList", page, search, sortBy],
    queryFn: () => commands.patientsList(page, search, sortBy),
    // The rows on screen stay until the next page or search has come, instead of flashing empty.
    placeholderData: keepPreviousData,
  });

  // A page past the end (after a delete emptied it) gives way to the last page.
  useEffect(() => {
    const target = pageThatExists(page, reply);
    if (target !== page) setPage(target);
  }, [page, reply]);

  // A new search or sort starts again from the first page.
  const searchFor = (text: string) => {
    setSearch(text);
    setPage(1);
  };
  const sortOn = (sort: string) => {
    setSortBy(sort);
    setPage(1);
  };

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
                  onChange={sortOn}
                />
                <SearchInput value={search} onChange={searchFor} placeholder={t("searchPatient")} />
              </Group>
            </Group>
            <DataTable<PatientMini>
              withRowBorders
              withTableBorder
              withColumnBorders
              borderRadius="md"
              minHeight={200}
              idAccessor="id"
              records={reply?.data ?? []}
              page={page}
              onPageChange={setPage}
              totalRecords={reply?.totalItems ?? 0}
              recordsPerPage={PAGE_SIZE}
              columns={[
                { accessor: "gender", title: "", width: "5%", render: (patient) => getGenderThemeIcon(patient.gender) },
                {
                  accessor: "fullName",
                  title: t("name"),
                  width: "20%",
                  render: (patient) => (
                    <Button component={Link} to={`/patients/${patient.id}`} variant="subtle" color="gray">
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
                        onClick={() => {
                          if (link) shell.open(link).catch(() => undefined);
                        }}
                      >
                        {formatPhoneNumber(patient.phoneNumber)}
                      </Button>
                    );
                  },
                },
                { accessor: "address", title: t("address"), width: "20%" },
                {
                  accessor: "createdAt",
                  title: t("registrationDate"),
                  width: "20%",
                  render: (patient) => (
                    <Badge variant="light" color="gray">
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
