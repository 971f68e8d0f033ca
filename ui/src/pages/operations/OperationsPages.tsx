import { ActionIcon, Badge, Button, Grid, Group, Menu, Paper, Popover, Stack, Text } from "@mantine/core";
import { DatePicker } from "@mantine/dates";
import { IconCalendar, IconCheck, IconClock, IconPlus, IconX } from "@tabler/icons-react";
import { keepPreviousData, useQuery, useQueryClient } from "@tanstack/react-query";
import dayjs from "dayjs";
import { useState } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { commands, type OperationMini } from "../../bindings";
import { PagedTable, PieStat, SearchInput } from "../../components";
import { useTranslation } from "../../i18n";
import { Shell } from "../../shell/Shell";
import { getGenderThemeIcon, getStatusColor, getStatusIcon, transalteStatus } from "../../utils/enums";
import { useNotifications } from "../../utils/hooks";
import { usePage } from "../../utils/paging";
import { PatientInfoView } from "../patients/PatientInfoView";
import { operationCard, rangeOf } from "./operationForm";
import { OperationsFormView } from "./OperationsFormView";
import { OperationView } from "./OperationView";

const SORT_BY = "datetime ASC";

/** "/operations/add": a new operation; saving goes back. */
export function OperationsAddPage() {
  const t = useTranslation();
  const navigate = useNavigate();
  return (
    <Shell>
      <Paper withBorder p="md">
        <OperationsFormView title={t("addSurgery")} onSuccess={() => navigate(-1)} />
      </Paper>
    </Shell>
  );
}

/** "/operations/edit/:id": the stored operation in the same form. */
export function OperationsEditPage() {
  const t = useTranslation();
  const navigate = useNavigate();
  const { id } = useParams();
  const { data } = useQuery({
    queryKey: ["operations_find_one", id],
    queryFn: () => commands.operationsFindOne(id ?? ""),
    enabled: Boolean(id),
  });
  if (!data) return <Shell> - </Shell>;
  return (
    <Shell>
      <Paper withBorder p="md">
        <OperationsFormView title={t("editSurgery")} operation={data} patient={data.patient} onSuccess={() => navigate(-1)} />
      </Paper>
    </Shell>
  );
}

/** "/operations/:id": one operation with its patient aside. */
export function OperationPage() {
  const t = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const notifications = useNotifications();
  const { id } = useParams();
  const { data } = useQuery({
    queryKey: ["operationsFindOne", id],
    queryFn: () => commands.operationsFindOne(id ?? ""),
    enabled: Boolean(id),
    gcTime: 0,
  });
  if (!data) return <Shell> - </Shell>;
  const deleted = async () => {
    await queryClient.invalidateQueries({ queryKey: ["operationsList"] });
    notifications.info(t("operationDeletedSuccessfully"));
    navigate("/operations");
  };
  return (
    <Shell aside={<PatientInfoView type="Patient" patient={data.patient} />}>
      <Paper withBorder p="md">
        <OperationView operation={operationCard(data)} onDeleteSuccess={() => void deleted()} />
      </Paper>
    </Shell>
  );
}

function OperationsStatistics() {
  const t = useTranslation();
  const { data } = useQuery({ queryKey: ["operationsStatistics"], queryFn: commands.operationsStatistics });
  const pie = (title: string, items: { name: string; count: number }[] = []) =>
    items.length === 0 ? (
      <Text c="gray">{t("statWillAppearWhenYouHaveData", title)}</Text>
    ) : (
      <PieStat title={title} data={items.map((item) => ({ name: item.name, value: item.count }))} />
    );
  return (
    <Paper withBorder p="md">
      <Grid>
        <Grid.Col span={6}>{pie(t("surgeries"), data?.mostCommonSurgeries)}</Grid.Col>
        <Grid.Col span={6}>{pie(t("hospitals"), data?.mostCommonHospitals)}</Grid.Col>
      </Grid>
    </Paper>
  );
}

const STATUS_MENU = [
  { status: "Scheduled", key: "scheduled", icon: <IconClock size={16} /> },
  { status: "Finished", key: "finished", icon: <IconCheck size={16} /> },
  { status: "Canceled", key: "canceled", icon: <IconX size={16} /> },
];

/** "/operations": the most common surgeries and hospitals, and the operations of one status page by page. */
export function OperationsPage() {
  const t = useTranslation();
  const { page, setPage, fromFirstPage } = usePage();
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState("Scheduled");
  const [range, setRange] = useState<[string | null, string | null]>([null, null]);
  const duration = rangeOf(range[0], range[1]);

  const { data: reply } = useQuery({
    queryKey: ["operationsList", SORT_BY, search, status, page, duration],
    queryFn: () => commands.operationsList(page, status, SORT_BY, search, duration),
    // The rows on screen stay until the next page or search has come, instead of flashing empty.
    placeholderData: keepPreviousData,
  });
  const chosenRange = range[0] !== null && range[1] !== null;
  // The surgery and the hospital: a name, or "not specified".
  const namedColumn = (accessor: "surgeryName" | "hospitalName") => ({
    accessor,
    title: t(accessor),
    width: "19%",
    render: (row: OperationMini) => (
      <Badge variant="light" color="gray" tt="none" className="cell-wrap" dir={row[accessor] ? "auto" : undefined}>
        {row[accessor] || t("notSpecified")}
      </Badge>
    ),
  });

  return (
    <Shell>
      <Stack>
        <OperationsStatistics />
        <Paper withBorder p="md">
          <Stack>
            <Group justify="space-between">
              <Button component={Link} to="/operations/add" leftSection={<IconPlus size={18} />}>
                {t("addSurgery")}
              </Button>
              <Group>
                <Popover position="bottom-end">
                  <Popover.Target>
                    <ActionIcon size="lg" variant={chosenRange ? "filled" : "light"} color={chosenRange ? undefined : "gray"} aria-label={t("date")}>
                      <IconCalendar size={18} />
                    </ActionIcon>
                  </Popover.Target>
                  <Popover.Dropdown>
                    <Stack>
                      <DatePicker type="range" allowSingleDateInRange value={range} onChange={fromFirstPage(setRange)} />
                      <Button variant="light" onClick={() => fromFirstPage(setRange)([null, null])}>
                        {t("clear")}
                      </Button>
                    </Stack>
                  </Popover.Dropdown>
                </Popover>
                <Menu>
                  <Menu.Target>
                    <Button variant="light" color={getStatusColor(status)} leftSection={getStatusIcon(status)} data-testid="operations-status">
                      {transalteStatus(t, status)}
                    </Button>
                  </Menu.Target>
                  <Menu.Dropdown>
                    {STATUS_MENU.map((item) => (
                      <Menu.Item key={item.status} leftSection={item.icon} onClick={() => fromFirstPage(setStatus)(item.status)}>
                        {t(item.key)}
                      </Menu.Item>
                    ))}
                  </Menu.Dropdown>
                </Menu>
                <SearchInput value={search} onChange={fromFirstPage(setSearch)} placeholder={t("searchPatient")} />
              </Group>
            </Group>
            <PagedTable<OperationMini>
              reply={reply}
              page={page}
              onPageChange={setPage}
              withColumnBorders
              columns={[
                { accessor: "patientGender", title: "", width: "5%", render: (row) => getGenderThemeIcon(row.patientGender) },
                {
                  accessor: "patientName",
                  title: t("patientName"),
                  width: "25%",
                  render: (row) => (
                    <Button component={Link} to={`/operations/${row.id}`} variant="subtle" color="gray" className="cell-wrap" dir="auto">
                      {row.patientName}
                    </Button>
                  ),
                },
                namedColumn("surgeryName"),
                namedColumn("hospitalName"),
                {
                  accessor: "price",
                  title: t("price"),
                  width: "19%",
                  render: (row) => `${row.price.toLocaleString()} | ${row.profit.toLocaleString()}`,
                },
                {
                  accessor: "datetime",
                  title: t("date"),
                  width: "13%",
                  render: (row) =>
                    row.datetime && dayjs(row.datetime).isValid() ? (
                      <Badge variant="outline" className="badge-whole">
                        {dayjs(row.datetime).format("YYYY-MM-DD")}
                      </Badge>
                    ) : null,
                },
              ]}
            />
          </Stack>
        </Paper>
      </Stack>
    </Shell>
  );
}
