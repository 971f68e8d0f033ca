import { Button, Divider, Group, Modal, Stack, Text, ThemeIcon, Title } from "@mantine/core";
import { IconDatabase, IconDatabaseExport, IconShare } from "@tabler/icons-react";
import dayjs from "dayjs";
import { useState } from "react";
import { useTranslation } from "../../i18n";
import { FooterButton } from "../../shell/FooterButton";
import { useBackup } from "./useBackup";

/** The status bar's backup button, in warning colours after seven days without an export, and its dialog. */
export function Backup() {
  const t = useTranslation();
  const { shouldBackup, exportBackup, lastBackup } = useBackup();
  const [opened, setOpened] = useState(false);
  return (
    <>
      <FooterButton
        leftSection={<IconDatabase size={14} />}
        warning={shouldBackup()}
        onClick={() => setOpened((open) => !open)}
        data-testid="backup-button"
      >
        {t("backup")}
      </FooterButton>
      <Modal opened={opened} onClose={() => setOpened(false)} size="lg" padding="sm" withCloseButton={false}>
        <Stack>
          <Group align="flex-start" wrap="nowrap">
            <ThemeIcon variant="light" color="blue" size={144}>
              <IconDatabase size={96} />
            </ThemeIcon>
            <Stack gap="xs">
              <Title order={3} c="gray.7">
                {t("database")}
              </Title>
              <Text c="gray" size="sm" data-testid="last-backup">
                {lastBackup ? `${t("lastBackup")} ${dayjs(lastBackup).fromNow()}` : t("noLastBackup")}
              </Text>
              <Text c="gray.7" size="sm">
                {t("backupExplanation")}
              </Text>
            </Stack>
          </Group>
          <Button.Group>
            <Button
              className="fg-1"
              leftSection={<IconDatabaseExport size={16} />}
              loading={exportBackup.isPending}
              onClick={() => exportBackup.mutate()}
              data-testid="export-backup"
            >
              {t("exportBackup")}
            </Button>
            <Divider orientation="vertical" color="white" />
            {/* There is no online backup to upload to. */}
            <Button className="fg-1" leftSection={<IconShare size={16} />} disabled>
              {t("uploadBackup")}
            </Button>
          </Button.Group>
        </Stack>
      </Modal>
    </>
  );
}
