import {
  ActionIcon,
  Box,
  Button,
  Divider,
  Grid,
  Group,
  Input,
  Modal,
  NumberInput,
  ScrollArea,
  SegmentedControl,
  Select,
  SimpleGrid,
  Stack,
  Switch,
  TagsInput,
  Text,
  Textarea,
  TextInput,
  Tooltip,
} from "@mantine/core";
import { useDisclosure, useElementSize } from "@mantine/hooks";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import {
  IconAlertCircle,
  IconEye,
  IconEyeOff,
  IconLicense,
  IconMapPin,
  IconPhone,
  IconPrinter,
  IconUpload,
} from "@tabler/icons-react";
import { useAtomValue } from "jotai";
import { useState, type ReactNode } from "react";
import { rxSettingsAtom } from "../../atoms";
import { useTranslation } from "../../i18n";
import { openFileDialog } from "../../plugins";
import { commands, type RxSettings } from "../../bindings";
import { useNotifications } from "../../utils/hooks";
import { prescriptionContent } from "../print/PrintPaperContents";
import { PrintPaperPreview } from "../print/PrintPaperPreview";
import { usePrint } from "../../utils/print/usePrint";
import { samplePatient, samplePrescription, sampleVisit } from "./sampleData";
import { FONT_FAMILIES, isTemplateFile, previewSettings, TEMPLATE_EXTENSIONS } from "./settingsForm";
import { useSettingsForm } from "./useSettingsForm";
import { PAPER_A5_PIXELS_HEIGHT, PAPER_A5_PIXELS_WIDTH } from "../../utils/constants";

type FooterField = "address" | "phoneNumber" | "legalRegistration" | "footerNote";
type FooterSwitch = "showAddress" | "showPhoneNumber" | "showLegalRegistration" | "showFooterNote";

const FOOTER_ROWS: { field: FooterField; shown: FooterSwitch; placeholder: string; icon: ReactNode }[] = [
  { field: "address", shown: "showAddress", placeholder: "address", icon: <IconMapPin size={16} /> },
  { field: "phoneNumber", shown: "showPhoneNumber", placeholder: "phoneNumber", icon: <IconPhone size={16} /> },
  { field: "legalRegistration", shown: "showLegalRegistration", placeholder: "clinicRegistration", icon: <IconLicense size={16} /> },
  { field: "footerNote", shown: "showFooterNote", placeholder: "note", icon: <IconAlertCircle size={16} /> },
];

/** The full-screen editor's title bar and bottom padding, which its two columns share the window with. */
const EDITOR_CHROME = "76px";
/** The save button's row under the form, with the gap above it. */
const SAVE_ROW = "52px";
const EDITOR_PREVIEW_SCALE = 0.85;

/** The live preview's scale: as drawn, or smaller so that the whole sheet fits its column. */
export function fittedPreviewScale(width: number, height: number, largest = EDITOR_PREVIEW_SCALE): number {
  // Not measured yet: as drawn.
  if (width <= 0 || height <= 0) return largest;
  const border = 2;
  return Math.max(0.1, Math.min(largest, (width - border) / PAPER_A5_PIXELS_WIDTH, (height - border) / PAPER_A5_PIXELS_HEIGHT));
}

const fontOptions = FONT_FAMILIES.map((font) => ({ value: font, label: font }));

/** A picked file that the page could not draw as a template. */
class TemplateTypeRefused extends Error {}

/**
 * The template upload: the file dialog, then the copy into the assets folder. A file of another
 * kind is refused with a notice; other failures leave the stored template as it was, silently.
 */
function useTemplateUpload() {
  const t = useTranslation();
  const notifications = useNotifications();
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async () => {
      const path = await openFileDialog({ filters: [{ name: "PrintPaperTemplate", extensions: TEMPLATE_EXTENSIONS }] });
      if (path === null) return false;
      if (!isTemplateFile(path)) throw new TemplateTypeRefused(path);
      await commands.uploadTemplate(path);
      return true;
    },
    onSuccess: async (uploaded) => {
      if (!uploaded) return;
      // Said at once; the stored layout reloads behind the notice.
      notifications.success(t("templateUploaded"));
      await queryClient.invalidateQueries();
    },
    onError: (error) => {
      if (error instanceof TemplateTypeRefused) notifications.error(t("templateTypeRefused"));
    },
  });
}

function PrintLayoutEditor({ opened, onClose }: { opened: boolean; onClose: () => void }) {
  const t = useTranslation();
  const notifications = useNotifications();
  const saved = useAtomValue(rxSettingsAtom);
  const { rxSettings } = useSettingsForm(() => {
    notifications.success(t("printPaperUpdated"));
    onClose();
  });
  const { form } = rxSettings;
  const upload = useTemplateUpload();
  const [prescription] = useState(samplePrescription);
  const values = form.getValues();
  const previewColumn = useElementSize();

  const eye = (shown: FooterSwitch) => (
    <Tooltip label={t(form.getValues()[shown] ? "hide" : "view")}>
      <ActionIcon
        size="lg"
        variant="light"
        color={values[shown] ? "green" : "gray"}
        aria-pressed={values[shown]}
        data-testid={`toggle-${shown}`}
        onClick={() => form.setFieldValue(shown, !form.getValues()[shown])}
      >
        {values[shown] ? <IconEye size={18} /> : <IconEyeOff size={18} />}
      </ActionIcon>
    </Tooltip>
  );

  return (
    <Modal
      opened={opened}
      onClose={onClose}
      fullScreen
      closeOnClickOutside={false}
      title={t("customizePrintPaper")}
      closeButtonProps={{ "aria-label": t("close") }}
    >
      <SimpleGrid cols={2}>
        <form onSubmit={rxSettings.submit} data-testid="print-layout-form">
          <Stack>
            <ScrollArea.Autosize mah={`min(600px, calc(100dvh - ${EDITOR_CHROME} - ${SAVE_ROW}))`} offsetScrollbars>
              <Stack gap="sm">
                <SegmentedControl
                  data={[
                    { value: "Base", label: t("base") },
                    { value: "Predesigned", label: t("predesigned") },
                    { value: "Designless", label: t("designless") },
                  ]}
                  {...form.getInputProps("printPaperMode")}
                />
                <Input.Wrapper label={t("doctorName")}>
                  <Grid>
                    <Grid.Col span={4}>
                      <TextInput aria-label={t("prefix")} {...form.getInputProps("prefix")} />
                    </Grid.Col>
                    <Grid.Col span={8}>
                      <TextInput aria-label={t("doctorName")} {...form.getInputProps("doctorName")} />
                    </Grid.Col>
                  </Grid>
                </Input.Wrapper>
                <Group wrap="nowrap">
                  <Select className="fg-1" miw={0} data={fontOptions} aria-label={t("font")} {...form.getInputProps("nameFontFamily")} />
                  <NumberInput w={75} miw={56} hideControls aria-label={t("nameFontSize")} {...form.getInputProps("nameFontSize")} />
                  <SegmentedControl
                    style={{ flexShrink: 0 }}
                    data={[
                      { value: "Dark", label: t("dark") },
                      { value: "Light", label: t("light") },
                    ]}
                    {...form.getInputProps("theme")}
                  />
                </Group>
                <Input.Wrapper label={t("speciality")}>
                  <Grid>
                    <Grid.Col span={8}>
                      <Textarea
                        autosize={false}
                        h="100%"
                        styles={{ wrapper: { height: "100%" }, input: { height: "100%" } }}
                        aria-label={t("speciality")}
                        {...form.getInputProps("speciality")}
                      />
                    </Grid.Col>
                    <Grid.Col span={4}>
                      <Stack gap="xs">
                        <Select data={fontOptions} aria-label={t("font")} {...form.getInputProps("specialityFontFamily")} />
                        <NumberInput hideControls aria-label={t("specialityFontSize")} {...form.getInputProps("specialityFontSize")} />
                      </Stack>
                    </Grid.Col>
                  </Grid>
                </Input.Wrapper>
                <TagsInput
                  label={t("certificates")}
                  data={values.certificates}
                  {...form.getInputProps("certificates")}
                />
                <Input.Wrapper label={t("footer")}>
                  <Stack gap="xs">
                    {FOOTER_ROWS.map((row) => (
                      <Group key={row.field} wrap="nowrap" gap="xs">
                        <TextInput
                          className="fg-1"
                          leftSection={row.icon}
                          placeholder={t(row.placeholder)}
                          aria-label={t(row.placeholder)}
                          {...form.getInputProps(row.field)}
                        />
                        {eye(row.shown)}
                      </Group>
                    ))}
                  </Stack>
                </Input.Wrapper>
                <Divider />
                <Group justify="space-between">
                  <Text>{t("showVitalSigns")}</Text>
                  <Switch aria-label={t("showVitalSigns")} {...form.getInputProps("showVitalSigns", { type: "checkbox" })} />
                </Group>
                <Group justify="space-between">
                  <Text>{t("showBodyMeasurement")}</Text>
                  <Switch
                    aria-label={t("showBodyMeasurement")}
                    {...form.getInputProps("showBodyMeasurement", { type: "checkbox" })}
                  />
                </Group>
                <Group justify="space-between">
                  <Text>{t("showDiagnoses")}</Text>
                  <Switch aria-label={t("showDiagnoses")} {...form.getInputProps("showDiagnoses", { type: "checkbox" })} />
                </Group>
                <Group justify="space-between">
                  <Text>{t("margin")}</Text>
                  <NumberInput step={25} hideControls aria-label={t("margin")} {...form.getInputProps("margin")} />
                </Group>
                <Group justify="space-between">
                  <Text>{t("predesigned")}</Text>
                  <Button
                    w={200}
                    variant="light"
                    leftSection={<IconUpload size={16} />}
                    loading={upload.isPending}
                    onClick={() => upload.mutate()}
                    data-testid="upload-template"
                  >
                    {t("upload")}
                  </Button>
                </Group>
              </Stack>
            </ScrollArea.Autosize>
            <Group justify="flex-end">
              <Button type="submit" loading={rxSettings.isSaving}>
                {t("save")}
              </Button>
            </Group>
          </Stack>
        </form>
        <Box ref={previewColumn.ref} h={`calc(100dvh - ${EDITOR_CHROME})`} miw={0}>
          <PrintPaperPreview
            scale={fittedPreviewScale(previewColumn.width, previewColumn.height)}
            settings={previewSettings(saved, values as RxSettings<string[]>)}
            patient={samplePatient}
            content={prescriptionContent({ visit: sampleVisit, settings: previewSettings(saved, values as RxSettings<string[]>), prescription })}
          />
        </Box>
      </SimpleGrid>
    </Modal>
  );
}

/** The print layout: a sample print, the editor and the preview of the saved layout. */
export function PrintLayoutSettingsView() {
  const t = useTranslation();
  const settings = useAtomValue(rxSettingsAtom);
  const print = usePrint();
  const [opened, { open, close }] = useDisclosure(false);
  const [prescription] = useState(samplePrescription);
  return (
    <Stack align="center">
      <Group>
        <Tooltip label={t("print")}>
          <ActionIcon
            variant="light"
            size="lg"
            aria-label={t("print")}
            data-testid="print-sample"
            onClick={() => print({ patient: samplePatient, prescription })}
          >
            <IconPrinter size={18} />
          </ActionIcon>
        </Tooltip>
        <Button onClick={open} data-testid="edit-print-layout">
          {t("editPrescription")}
        </Button>
      </Group>
      <PrintPaperPreview
        scale={0.75}
        settings={settings}
        patient={samplePatient}
        content={prescriptionContent({ visit: sampleVisit, settings: settings, prescription })}
      />
      {/* Mounted with the page, so that its form keeps unsaved edits while the editor is closed. */}
      <PrintLayoutEditor opened={opened} onClose={close} />
    </Stack>
  );
}
