import { Badge, Box, Group, List, Stack, Text, Title } from "@mantine/core";
import {
  IconAlertCircle,
  IconGenderBigender,
  IconGenderFemale,
  IconGenderMale,
  IconLicense,
  IconMapPin,
  IconPhone,
} from "@tabler/icons-react";
import type { ReactNode } from "react";
import { TypedText } from "../../components/TypedText";
import { translatorFor } from "../../i18n";
import type { RxSettings } from "../../bindings";
import { calcAge } from "../../utils/calcAge";
import { fontFamilyOf, footerLines, genderColor, headerColors, printedDate, type FooterLineKind } from "./layout";
import type { PrintPatient } from "../../utils/print/types";

// The printed words are Arabic whatever the interface's language.
const ar = translatorFor("ar");

/** The doctor's header: title, name, speciality and certificates, right to left. */
export function PrintPaperHeader({ settings }: { settings: RxSettings<string[]> }) {
  const colors = headerColors(settings.theme);
  const nameFamily = fontFamilyOf(settings.nameFontFamily);
  return (
    <Box dir="rtl" p="xl" bg={colors.background} data-testid="print-header" data-theme={settings.theme === "Light" ? "Light" : "Dark"}>
      <Stack align="center" gap={4}>
        <Title order={4} fw={700} fz="lg" c={colors.text} ff={nameFamily ?? "serif"} dir="auto">
          {settings.prefix}
        </Title>
        <Title order={2} fw={700} c={colors.text} ff={nameFamily} style={{ fontSize: settings.nameFontSize }} dir="auto">
          {settings.doctorName}
        </Title>
        <TypedText
          text={settings.speciality}
          c={colors.text}
          ff={fontFamilyOf(settings.specialityFontFamily)}
          ta="center"
          style={{ fontSize: settings.specialityFontSize }}
          data-testid="print-speciality"
        />
      </Stack>
      {settings.certificates.length > 0 && (
        <Group justify="center" mt="lg" gap="xs" data-testid="print-certificates">
          {settings.certificates.map((certificate, index) => (
            <Badge key={`${index}-${certificate}`} variant="outline" color={colors.badge} dir="auto">
              {certificate}
            </Badge>
          ))}
        </Group>
      )}
    </Box>
  );
}

export type SubHeaderForm = "banner" | "isolated";

/** The patient line: gender icon, name and age on one side, today's date on the other. */
export function SubHeader({ patient, form }: { patient: PrintPatient; form: SubHeaderForm }) {
  const color = genderColor(patient.gender);
  const Icon = patient.gender === "Male" ? IconGenderMale : patient.gender === "Female" ? IconGenderFemale : IconGenderBigender;
  const frame =
    form === "banner"
      ? { p: "md", style: { borderBottom: "1px solid var(--mantine-color-gray-4)" } }
      : { p: "sm", style: { border: "1px solid var(--mantine-color-gray-4)", borderRadius: 1000 } };
  return (
    <Group dir="rtl" justify="space-between" wrap="nowrap" bg="gray.1" data-testid="print-patient" data-form={form} {...frame}>
      <Group gap="xs" wrap="nowrap">
        <Icon size={22} color={`var(--mantine-color-${color.replace(".", "-")})`} />
        <Text size="lg" c={color} fw={500} dir="auto">
          {patient.fullName}
        </Text>
        <Text size="lg" c={color} style={{ whiteSpace: "nowrap" }}>
          {calcAge(ar, patient.birthDate)}
        </Text>
      </Group>
      <Badge variant="dot" color="gray" size="lg" className="badge-whole">
        {printedDate()}
      </Badge>
    </Group>
  );
}

const FOOTER_ICONS: Record<FooterLineKind, ReactNode> = {
  address: <IconMapPin size={16} />,
  phoneNumber: <IconPhone size={16} />,
  legalRegistration: <IconLicense size={16} />,
  footerNote: <IconAlertCircle size={16} />,
};

/** The clinic's lines at the foot of the page. */
export function PrintPaperFooter({ settings }: { settings: RxSettings<string[]> }) {
  const lines = footerLines(settings);
  return (
    <Box dir="rtl" style={{ border: "1px solid var(--mantine-color-gray-4)", borderRadius: "var(--mantine-radius-md)" }}>
      <List p="md" bg="gray.1" spacing={4} listStyleType="none" data-testid="print-footer" style={{ borderRadius: "inherit" }}>
        {lines.map((line) => (
          <List.Item key={line.kind} icon={FOOTER_ICONS[line.kind]} data-line={line.kind}>
            {/* What the doctor typed reads as typed inside the right-to-left box; a phone number left to right. */}
            <span className="typed" dir={line.kind === "phoneNumber" ? "ltr" : "auto"} data-testid="print-footer-text">
              {line.text}
            </span>
          </List.Item>
        ))}
      </List>
    </Box>
  );
}
