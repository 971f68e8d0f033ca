import { Button, Group, Stack, Text, ThemeIcon, Title } from "@mantine/core";
import { IconCalendar, IconCash, IconFirstAidKit } from "@tabler/icons-react";
import { useMutation } from "@tanstack/react-query";
import dayjs from "dayjs";
import { commands, type OperationMini } from "../../bindings";
import { EditDeleteMenu, InfoItem, TypedText } from "../../components";
import { useTranslation } from "../../i18n";
import { getStatusColor, getStatusIcon, transalteStatus } from "../../utils/enums";

/** One operation: surgery, status, amounts, date and who was there; edit link and delete. */
export function OperationView({ operation, onDeleteSuccess }: { operation: OperationMini; onDeleteSuccess: () => void }) {
  const t = useTranslation();
  const remove = useMutation({ mutationFn: () => commands.operationsDelete(operation.id), onSuccess: onDeleteSuccess });
  const date = dayjs(operation.datetime);
  const item = (key: "hospitalName" | "assistant" | "anesthetist" | "anesthesia", label: string) => (
    <InfoItem label={t(label)} value={operation[key] || t("notSpecified")} notSpecified={!operation[key]} />
  );
  return (
    <Stack data-testid="operation-card">
      <Group justify="space-between">
        <Group gap="xs">
          <ThemeIcon variant="transparent">
            <IconFirstAidKit />
          </ThemeIcon>
          <Text fw={600}>{t("surgery")}</Text>
        </Group>
        <EditDeleteMenu editTo={`/operations/edit/${operation.id}`} onDelete={() => remove.mutate()} />
      </Group>
      <Group gap="sm">
        <Title order={3} dir="auto">
          {operation.surgeryName}
        </Title>
        <Button size="compact-sm" variant="light" color={getStatusColor(operation.status)} leftSection={getStatusIcon(operation.status)}>
          {transalteStatus(t, operation.status)}
        </Button>
      </Group>
      <Group gap="xs">
        <IconCash size={18} />
        <Text>
          {operation.price.toLocaleString()} - {operation.profit.toLocaleString()}
        </Text>
      </Group>
      {operation.datetime && date.isValid() && (
        <Group gap="xs">
          <IconCalendar size={18} />
          <Text>{date.format("YYYY-M-D")}</Text>
        </Group>
      )}
      {item("hospitalName", "hospital")}
      {item("assistant", "assistant")}
      {item("anesthetist", "anesthetist")}
      {item("anesthesia", "anesthesia")}
      <Title order={5}>{t("summary")}</Title>
      {operation.summary ? <TypedText text={operation.summary} data-testid="operation-summary" /> : <Text c="gray.5">{t("notSpecified")}</Text>}
    </Stack>
  );
}
