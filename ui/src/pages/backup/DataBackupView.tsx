import { ActionIcon, Badge, Button, Group, Menu, Paper, Stack, Text, ThemeIcon, Title } from "@mantine/core";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { IconDatabase, IconFileExport, IconFileImport, IconUpload } from "@tabler/icons-react";
import dayjs from "dayjs";
import { useTranslation } from "../../i18n";
import { openFileDialog } from "../../plugins";
import { commands } from "../../bindings";
import { camelCase } from "../../utils/text";
import { useNotifications } from "../../utils/hooks";
import { useBackup } from "./useBackup";

const DATA_TYPES = ["Medications"] as const;
type DataType = (typeof DATA_TYPES)[number];

/** The settings tab "dataAndBackup": export, restore, and the import of medication names from a text file. */
export function DataBackupView() {
  const t = useTranslation();
  const notifications = useNotifications();
  const queryClient = useQueryClient();
  const { exportBackup, restoreBackup, handleRestore, lastBackup } = useBackup();
  const importData = useMutation({
    mutationFn: ({ filePath, dataType }: { filePath: string; dataType: DataType }) => commands.uploadData(filePath, dataType),
    onSuccess: async () => {
      notifications.success(t("uploaded"));
      await queryClient.invalidateQueries();
    },
  });
  // The file is chosen first: the button shows its loader only while a chosen file is imported.
  const chooseImport = async (dataType: DataType) => {
    const filePath = await openFileDialog({ filters: [{ name: "TextFile", extensions: ["txt"] }] });
    if (typeof filePath === "string") importData.mutate({ filePath, dataType });
  };

  return (
    <Paper withBorder p="sm" data-testid="data-and-backup">
      <Group wrap="nowrap">
        <ThemeIcon variant="light" size={120}>
          <IconDatabase size={100} />
        </ThemeIcon>
        <Stack gap="xs" miw={0}>
          <Title order={1} c="gray.8">
            {t("dataAndBackup")}
          </Title>
          {lastBackup ? (
            <Group gap={0}>
              <Text>{t("lastBackup")}</Text>
              <Badge variant="default" ms="md" data-testid="last-backup-date">
                {dayjs(lastBackup).format("YYYY-MM-DD")}
              </Badge>
            </Group>
          ) : (
            <Text data-testid="last-backup-date">{t("noLastBackup")}</Text>
          )}
        </Stack>
      </Group>
      {/* The buttons wrap rather than leave the panel on a narrow window. */}
      <Group mt="md">
        <Button
          style={{ flex: "1 1 12rem" }}
          color="blue"
          variant="light"
          leftSection={<IconFileExport size={18} />}
          loading={exportBackup.isPending}
          onClick={() => exportBackup.mutate()}
          data-testid="export-backup"
        >
          {t("exportBackup")}
        </Button>
        {/* The restore button and the import menu wrap together. */}
        <Group gap="md" wrap="nowrap" style={{ flexShrink: 0 }}>
          <Button
            w={225}
            color="gray"
            variant="light"
            leftSection={<IconFileImport size={18} />}
            loading={restoreBackup.isPending}
            onClick={() => void handleRestore()}
            data-testid="restore-backup"
          >
            {t("restoreBackup")}
          </Button>
          <Menu>
            <Menu.Target>
              <ActionIcon size="lg" color="gray" variant="light" loading={importData.isPending} aria-label={t("upload")}>
                <IconUpload size={18} />
              </ActionIcon>
            </Menu.Target>
            <Menu.Dropdown>
              {DATA_TYPES.map((dataType) => (
                <Menu.Item key={dataType} onClick={() => void chooseImport(dataType)}>
                  {t(camelCase(dataType))}
                </Menu.Item>
              ))}
            </Menu.Dropdown>
          </Menu>
        </Group>
      </Group>
    </Paper>
  );
}
