import "@mantine/charts/styles.css";
import { BarChart } from "@mantine/charts";
import {
  ActionIcon,
  Badge,
  Button,
  Center,
  Chip,
  Grid,
  Group,
  Indicator,
  Modal,
  Pagination,
  Paper,
  SimpleGrid,
  Stack,
  Table,
  Text,
  ThemeIcon,
  Title,
} from "@mantine/core";
import { DatePicker } from "@mantine/dates";
import {
  IconArrowDownRight,
  IconArrowUpRight,
  IconCalendar,
  IconCash,
  IconCircleDot,
  IconMicroscope,
  IconReport,
  IconSlice,
  IconStethoscope,
  IconUserPlus,
  IconWallet,
} from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import dayjs from "dayjs";
import { DataTable } from "mantine-datatable";
import { useMemo, useState, type ReactNode } from "react";
import { Link } from "react-router";
import { appDataAtom } from "../../atoms";
import { commands, type FinanceResponse, type Patient, type PrescriptionItem } from "../../bindings";
import { PageHeader, Prescription, SearchInput } from "../../components";
import { useTranslation } from "../../i18n";
import { Shell } from "../../shell/Shell";
import { calcAge } from "../../utils/calcAge";
import { getGenderThemeIcon } from "../../utils/enums";
import { PATIENT_EMPTY } from "../patients/patientForm";
import { FINANCE_UNITS, cardQueries, changeDisplay, comparedUnitKey, periodPages, visitsPageBounds, type FinanceUnit } from "./sessionLogic";

const VISITS_PAGE_SIZE = 20;

type Range = [string | null, string | null];
type SelectedPrescription = { note: string; items: PrescriptionItem[]; patient: Patient };

/** The visits of a range of days, their income and tests, and last week's visits by gender. */
export function VisitsPage() {
  const t = useTranslation();
  const today = dayjs().format("YYYY-MM-DD");
  const [range, setRange] = useState<Range>([today, today]);
  const [page, setPage] = useState(1);
  const [search, setSearch] = useState("");
  const [testsOpened, setTestsOpened] = useState(false);
  const [selected, setSelected] = useState<SelectedPrescription | null>(null);
  // While only the first day of a new range is picked, the range is that one day.
  const first = range[0] ?? today;
  const bounds = visitsPageBounds(first, range[1] ?? first);

  const { data: statistics } = useQuery({ queryKey: [], queryFn: commands.visitsStatistics });
  const list = useQuery({
    queryKey: ["visitsList", page, "datetime ASC", search, bounds.list],
    queryFn: () => commands.visitsList(page, "datetime ASC", bounds.list, search),
  });
  const { data: totals } = useQuery({
    queryKey: ["visitsFinanceQuery", bounds.totals],
    queryFn: () => commands.visitsFinanceQuery([{ key: "duration", duration: bounds.totals, comparedTo: bounds.totals }]),
  });
  const { data: tests } = useQuery({ queryKey: ["visitsTestsStatistics", bounds.totals], queryFn: () => commands.visitsTestsStatistics(bounds.totals) });
  const summary = totals?.[0];
  const testsCount = (tests ?? []).reduce((sum, test) => sum + test.count, 0);

  const chartData = (statistics?.dailyVisits ?? []).map((day) => ({ date: dayjs(day.date).format("ddd"), males: day.males, females: day.females }));

  return (
    <Shell>
      <Stack data-testid="visits-page">
        <Grid gap="md">
          <Grid.Col span="auto">
            <Paper withBorder p="md" data-testid="visits-chart">
              <Title order={4} ta="center" c="gray.8" fw={500} mb="sm">
                {t("lastWeekVisits")}
              </Title>
              <BarChart
                h={270}
                data={chartData}
                dataKey="date"
                series={[
                  { name: "males", color: "blue", label: t("males") },
                  { name: "females", color: "pink", label: t("females") },
                ]}
                barProps={{ radius: [8, 8, 0, 0] }}
              />
            </Paper>
          </Grid.Col>
          <Grid.Col span="content">
            <Paper withBorder p="md" h="100%">
              <Center h="100%">
                <DatePicker
                  type="range"
                  allowSingleDateInRange
                  maxDate={today}
                  value={range}
                  onChange={(value) => {
                    setRange(value as Range);
                    setPage(1);
                  }}
                  renderDay={(date) => (
                    <Indicator size={6} color="primary" offset={-2} disabled={date !== today}>
                      <div>{dayjs(date).date()}</div>
                    </Indicator>
                  )}
                />
              </Center>
            </Paper>
          </Grid.Col>
        </Grid>
        <Paper withBorder p="md">
          <Group justify="space-between">
            <Group gap="xs">
              <Button variant="default" leftSection={<IconCash size={18} />} data-testid="visits-income">
                {`$${(summary?.amount ?? 0).toLocaleString()}`}
              </Button>
              <Button variant="default" leftSection={<IconStethoscope size={18} />} data-testid="visits-count">
                {`${(summary?.allVisits ?? 0).toLocaleString()} ${t("visits")}`}
              </Button>
              <Button variant="default" leftSection={<IconMicroscope size={18} />} data-testid="visits-tests" onClick={() => setTestsOpened(true)}>
                {`${testsCount.toLocaleString()} ${t("tests")}`}
              </Button>
            </Group>
            <SearchInput
              value={search}
              onChange={(value) => {
                setSearch(value);
                setPage(1);
              }}
              placeholder={t("searchPatient")}
            />
          </Group>
          <DataTable
            mt="md"
            withTableBorder
            withRowBorders
            withColumnBorders
            borderRadius="md"
            minHeight={(list.data?.data.length ?? 0) === 0 ? 200 : undefined}
            records={list.data?.data ?? []}
            fetching={list.isLoading}
            page={page}
            onPageChange={setPage}
            recordsPerPage={VISITS_PAGE_SIZE}
            totalRecords={list.data?.totalItems ?? 0}
            noRecordsText={t("noVisitsFound")}
            columns={[
              { accessor: "patientGender", title: "", width: "5%", render: (visit) => getGenderThemeIcon(visit.patientGender) },
              {
                accessor: "patientFullName",
                title: t("patient"),
                width: "25%",
                render: (visit) => (
                  <Button component={Link} to={`/patients/${visit.patientId}`} variant="subtle" size="compact-sm" color="dark" className="cell-wrap" dir="auto">
                    {visit.patientFullName}
                  </Button>
                ),
              },
              { accessor: "patientBirthDate", title: t("age"), width: "10%", render: (visit) => <Text c="gray.8">{calcAge(t, visit.patientBirthDate)}</Text> },
              { accessor: "price", title: t("price"), width: "10%", render: (visit) => visit.price.toLocaleString() },
              {
                accessor: "datetime",
                title: t("date"),
                width: "20%",
                render: (visit) => (
                  <Badge variant="dot" tt="none" className="badge-whole">
                    {dayjs(visit.datetime).format("YYYY-MM-DD ddd")}
                  </Badge>
                ),
              },
              {
                accessor: "diagnosesNames",
                title: t("diagnoses"),
                width: "25%",
                render: (visit) => (
                  <Group gap={4}>
                    {visit.diagnosesNames.map((name) => (
                      <Badge key={name} color="red" variant="outline" tt="none" className="cell-wrap" dir="auto">
                        {name}
                      </Badge>
                    ))}
                  </Group>
                ),
              },
              {
                accessor: "id",
                title: "",
                width: "5%",
                render: (visit) => (
                  <ActionIcon
                    size="lg"
                    variant="subtle"
                    color="blue"
                    aria-label={t("prescription")}
                    data-testid="visit-prescription"
                    onClick={() =>
                      setSelected({
                        note: visit.prescriptionNote,
                        items: visit.medications,
                        patient: {
                          ...PATIENT_EMPTY,
                          id: visit.patientId,
                          gender: visit.patientGender,
                          fullName: visit.patientFullName,
                          birthDate: visit.patientBirthDate,
                          phoneNumber: visit.patientPhoneNumber,
                        },
                      })
                    }
                  >
                    <IconReport size={22} />
                  </ActionIcon>
                ),
              },
            ]}
          />
        </Paper>
      </Stack>
      <Modal opened={testsOpened} onClose={() => setTestsOpened(false)} withCloseButton={false}>
        <Table data-testid="tests-statistics">
          <Table.Tbody>
            {(tests ?? []).map((test) => (
              <Table.Tr key={test.name}>
                <Table.Td dir="auto">{test.name}</Table.Td>
                <Table.Td>{test.count}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </Modal>
      <Modal opened={selected !== null} onClose={() => setSelected(null)} withCloseButton={false} size="lg">
        {selected && <Prescription note={selected.note} patient={selected.patient} prescription={{ note: "", medications: selected.items }} />}
      </Modal>
    </Shell>
  );
}

/** A change in percent with its arrow, or nothing when there is no comparison. */
export function ChangeView({ increase }: { increase: number | null }) {
  const change = changeDisplay(increase);
  if (!change) return null;
  const Icon = change.direction === "up" ? IconArrowUpRight : change.direction === "down" ? IconArrowDownRight : IconCircleDot;
  return (
    <Group gap={2} wrap="nowrap" c={change.color} data-testid="change" data-direction={change.direction}>
      <Text c={change.color} fw={500} size="sm">
        {change.text}
      </Text>
      <ThemeIcon variant="transparent" c={change.color} size={18}>
        <Icon size={16} />
      </ThemeIcon>
    </Group>
  );
}

const CARD_TITLE: Record<string, string> = { years: "yearly", months: "monthly", weeks: "weekly" };

function FinanceCard({ item }: { item: FinanceResponse }) {
  const t = useTranslation();
  return (
    <Paper withBorder p="md" data-testid="finance-card" data-key={item.key}>
      <Group justify="space-between">
        <Text size="xs" fw={700} tt="uppercase" c="gray.7">
          {t(CARD_TITLE[item.key] ?? item.key)}
        </Text>
        <IconCash size={20} />
      </Group>
      <Group gap="xs" align="flex-end" mt="sm">
        <Title order={3} c="gray.8" data-testid="finance-amount">
          {item.amount.toLocaleString()}
        </Title>
        <ChangeView increase={item.increase} />
      </Group>
      <Text c="gray.6" size="sm">
        {t("comparedToLast", t(comparedUnitKey(item.key)))}
      </Text>
    </Paper>
  );
}

/** A finance table cell: a count beside the icon of what it counts. */
function CountCell({ icon, count }: { icon: ReactNode; count: number }) {
  return (
    <Table.Td>
      <Group gap={6} c="gray">
        {icon}
        <Text c="gray.6">{count}</Text>
      </Group>
    </Table.Td>
  );
}

const PERIOD_KEY: Record<FinanceUnit, string> = { years: "visitsFinanceStatsYears", months: "visitsFinanceStatsMonths", weeks: "visitsFinanceStatsWeeks" };

/** Income of the last year, month and week, and the past periods of a unit page by page. */
export function FinancePage() {
  const t = useTranslation();
  const { oldestVisitDatetime } = useAtomValue(appDataAtom);
  const [unit, setUnit] = useState<FinanceUnit>("years");
  const [page, setPage] = useState(1);
  const [cards] = useState(() => cardQueries());
  const pages = useMemo(
    () => Object.fromEntries(FINANCE_UNITS.map((each) => [each, periodPages(oldestVisitDatetime, each)])) as Record<FinanceUnit, ReturnType<typeof periodPages>>,
    [oldestVisitDatetime],
  );
  const { data: cardData } = useQuery({ queryKey: ["visitsFinanceStatsStatus", cards], queryFn: () => commands.visitsFinanceQuery(cards) });
  const current = pages[unit][page - 1];
  const { data: rows } = useQuery({
    queryKey: [PERIOD_KEY[unit], pages[unit], page],
    queryFn: () => (current ? commands.visitsFinanceQuery(current) : Promise.resolve([])),
  });

  return (
    <Shell>
      <Stack data-testid="finance-page">
        <PageHeader label={t("finance")} icon={<IconWallet />} />
        <SimpleGrid cols={3}>
          {(cardData ?? []).map((item) => (
            <FinanceCard key={item.key} item={item} />
          ))}
        </SimpleGrid>
        <Paper withBorder p="md">
          <Chip.Group
            multiple={false}
            value={unit}
            onChange={(value) => {
              setUnit(value as FinanceUnit);
              setPage(1);
            }}
          >
            <Group gap="xs">
              {FINANCE_UNITS.map((each) => (
                <Chip key={each} value={each} variant="filled" data-testid={`unit-${each}`}>
                  {t(each)}
                </Chip>
              ))}
            </Group>
          </Chip.Group>
          <Table mt="lg" data-testid="finance-table">
            <Table.Thead>
              <Table.Tr>
                <Table.Th w="20%" />
                <Table.Th w="29%">{t("income")}</Table.Th>
                <Table.Th w="17%">{t("newPatients")}</Table.Th>
                <Table.Th w="17%">{t("allVisits")}</Table.Th>
                <Table.Th w="17%">{t("surgeries")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {(rows ?? []).length === 0 ? (
                <Table.Tr>
                  <Table.Td colSpan={5}>
                    <Text c="gray" ta="center" mt="xl">
                      {t("noData")}
                    </Text>
                  </Table.Td>
                </Table.Tr>
              ) : (
                (rows ?? []).map((row) => (
                  <Table.Tr key={row.key} data-testid="finance-row">
                    <Table.Td>
                      <Group gap="xs" wrap="nowrap">
                        <IconCalendar size={18} color="var(--mantine-color-gray-5)" />
                        <Text c="gray.7" fw={600} tt="uppercase">
                          {row.key}
                        </Text>
                      </Group>
                    </Table.Td>
                    <Table.Td>
                      <Group gap="xs">
                        <Text size="lg" c="gray.6">
                          {row.amount.toLocaleString()}
                        </Text>
                        <ChangeView increase={row.increase} />
                      </Group>
                    </Table.Td>
                    <CountCell icon={<IconUserPlus size={18} />} count={row.newPatients} />
                    <CountCell icon={<IconStethoscope size={18} />} count={row.allVisits} />
                    <CountCell icon={<IconSlice size={18} />} count={row.newOperations} />
                  </Table.Tr>
                ))
              )}
            </Table.Tbody>
          </Table>
          <Center my="lg">
            <Pagination value={page} onChange={setPage} total={pages[unit].length} />
          </Center>
        </Paper>
      </Stack>
    </Shell>
  );
}
