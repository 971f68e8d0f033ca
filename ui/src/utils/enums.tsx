import { ThemeIcon, type ThemeIconVariant } from "@mantine/core";
import { IconCheck, IconClock, IconGenderFemale, IconGenderMale, IconX } from "@tabler/icons-react";
import type { ReactElement } from "react";
import type { TranslateFn } from "../i18n";

export function translateGender(t: TranslateFn, value: string): string {
  if (value === "Male") return t("male");
  if (value === "Female") return t("female");
  return "";
}

export function translateMaritalStatus(t: TranslateFn, value: string): string {
  switch (value) {
    case "Single":
      return t("single");
    case "Married":
      return t("married");
    case "Divorced":
      return t("divorced");
    case "Widowed":
      return t("widowed");
    case "NotSpecified":
      return t("notSpecified");
    default:
      return "";
  }
}

export function translateYesNo(t: TranslateFn, value: string): string {
  if (value === "Yes") return t("yes");
  if (value === "No") return t("no");
  return t("notSpecified");
}

export function transalteBabyFeedingMethod(t: TranslateFn, value: string): string | undefined {
  switch (value) {
    case "NotSpecified":
      return t("notSpecified");
    case "Breast":
      return t("breastFeeding");
    case "Bottle":
      return t("bottleFeeding");
    case "Mixed":
      return t("mixed");
    default:
      return undefined;
  }
}

export function transalteBabyBirthMethod(t: TranslateFn, value: string): string | undefined {
  switch (value) {
    case "NotSpecified":
      return t("notSpecified");
    case "Natural":
      return t("natural");
    case "Surgery":
      return t("surgery");
    default:
      return undefined;
  }
}

export function transalteStatus(t: TranslateFn, value: string): string | undefined {
  switch (value) {
    case "Scheduled":
      return t("scheduled");
    case "Finished":
      return t("finished");
    case "Canceled":
      return t("canceled");
    default:
      return undefined;
  }
}

export function getGenderColor(gender: string): string {
  if (gender === "Male") return "blue";
  if (gender === "Female") return "pink";
  return "gray";
}

export function getGenderIcon(gender: string, size = 24): ReactElement {
  if (gender === "Male") return <IconGenderMale size={size} />;
  if (gender === "Female") return <IconGenderFemale size={size} />;
  return <></>;
}

export function getGenderThemeIcon(gender: string, variant: ThemeIconVariant = "transparent"): ReactElement {
  return (
    <ThemeIcon size="lg" variant={variant} color={getGenderColor(gender)}>
      {getGenderIcon(gender, 24)}
    </ThemeIcon>
  );
}

export function getStatusColor(status: string): string {
  switch (status) {
    case "Scheduled":
      return "blue";
    case "Finished":
      return "green";
    case "Canceled":
      return "red";
    default:
      return "gray";
  }
}

export function getStatusIcon(status: string): ReactElement | undefined {
  switch (status) {
    case "Scheduled":
      return <IconClock />;
    case "Finished":
      return <IconCheck />;
    case "Canceled":
      return <IconX />;
    default:
      return undefined;
  }
}
