import { Accordion, Button, Group, LoadingOverlay, Modal, Paper, Stack, Text, ThemeIcon, Title } from "@mantine/core";
import { IconHelp, IconVideo, IconVersions } from "@tabler/icons-react";
import { useEffect, useState } from "react";
import { useTranslation } from "../../i18n";
import { app } from "../../plugins";
import { Shell } from "../../shell/Shell";
import { stationSettings } from "../../utils";

type FaqEntry = { questionKey: string; answerKey: string };

const FAQ: FaqEntry[] = [];

export function HelpPage() {
  const t = useTranslation();
  const [version, setVersion] = useState("");
  const [videoOpened, setVideoOpened] = useState(false);
  const [videoLoading, setVideoLoading] = useState(true);
  const { supportPhone, demoVideoUrl } = stationSettings();

  useEffect(() => {
    app
      .version()
      .then(setVersion)
      .catch(() => undefined);
  }, []);

  const openVideo = () => {
    setVideoLoading(true);
    setVideoOpened(true);
  };

  return (
    <Shell>
      <Paper withBorder p="xl">
        <Stack gap="xl">
          <Group gap="md" wrap="nowrap">
            <ThemeIcon size={120} variant="light">
              <IconHelp size={100} />
            </ThemeIcon>
            <Stack gap={4}>
              <Title ta="center" fw={600} c="gray.8">
                {t("weAreHereToHelpYou")}
              </Title>
              <Title order={2} c="gray.7" dir="ltr" data-testid="support-phone">
                {supportPhone ?? ""}
              </Title>
            </Stack>
          </Group>
          <Group>
            <Button leftSection={<IconVideo />} onClick={openVideo} disabled={!demoVideoUrl}>
              {t("tellaroDemoVideos")}
            </Button>
          </Group>
          <Stack gap="sm">
            <Text c="gray.8" size="lg">
              {t("faq")}
            </Text>
            <Accordion variant="contained">
              {FAQ.map((entry) => (
                <Accordion.Item key={entry.questionKey} value={entry.questionKey}>
                  <Accordion.Control>
                    <Text fw={600} c="gray.8">
                      {t(entry.questionKey)}
                    </Text>
                  </Accordion.Control>
                  <Accordion.Panel>
                    <Text fw={500} c="gray.7">
                      {t(entry.answerKey)}
                    </Text>
                  </Accordion.Panel>
                </Accordion.Item>
              ))}
            </Accordion>
          </Stack>
          <Group justify="center" gap={6}>
            <IconVersions color="gray" />
            <Text fw={500} c="gray.6" data-testid="help-version">
              {`v${version}`}
            </Text>
          </Group>
        </Stack>
      </Paper>
      <Modal
        opened={videoOpened}
        onClose={() => setVideoOpened(false)}
        withCloseButton={false}
        padding={0}
        size="auto"
      >
        <div style={{ position: "relative" }}>
          <LoadingOverlay visible={videoLoading} />
          {demoVideoUrl && (
            <iframe
              width={1064}
              height={598.5}
              src={demoVideoUrl}
              title="Tellaro demo videos"
              style={{ border: 0, borderRadius: "var(--mantine-radius-default)", display: "block" }}
              allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share"
              allowFullScreen
              onLoad={() => setVideoLoading(false)}
            />
          )}
        </div>
      </Modal>
    </Shell>
  );
}
