import { ThemeIcon, type ThemeIconVariant } from "@mantine/core";
import { IconCheck, IconClock, IconGenderBigender, IconGenderFemale, IconGenderMale, IconX } from "@tabler/icons-react";
import type { ReactElement } from "react";
import type { TranslateFn } from "../i18n";

/** The translation key of each stored value of a choice. */
type ChoiceKeys = Readonly<Record<string, string>>;

const GENDER_KEYS: ChoiceKeys = { Male: "male", Female: "female" };
const MARITAL_STATUS_KEYS: ChoiceKeys = {
  Single: "single",
  Married: "married",
  Divorced: "divorced",
  Widowed: "widowed",
  NotSpecified: "notSpecified",
};
const YES_NO_KEYS: ChoiceKeys = { Yes: "yes", No: "no" };
const BABY_FEEDING_METHOD_KEYS: ChoiceKeys = { NotSpecified: "notSpecified", Breast: "breastFeeding", Bottle: "bottleFeeding", Mixed: "mixed" };
const BABY_BIRTH_METHOD_KEYS: ChoiceKeys = { NotSpecified: "notSpecified", Natural: "natural", Surgery: "surgery" };
const STATUS_KEYS: ChoiceKeys = { Scheduled: "scheduled", Finished: "finished", Canceled: "canceled" };

/** The translated name of a stored value, or undefined for a value the choice does not have. */
function translateChoice(t: TranslateFn, keys: ChoiceKeys, value: string): string | undefined {
  // Own keys only: a stored "constructor" is no choice.
  return Object.hasOwn(keys, value) ? t(keys[value]) : undefined;
}

export function translateGender(t: TranslateFn, value: string): string {
  return translateChoice(t, GENDER_KEYS, value) ?? "";
}

export function translateMaritalStatus(t: TranslateFn, value: string): string {
  return translateChoice(t, MARITAL_STATUS_KEYS, value) ?? "";
}

export function translateYesNo(t: TranslateFn, value: string): string {
  return translateChoice(t, YES_NO_KEYS, value) ?? t("notSpecified");
}

export function transalteBabyFeedingMethod(t: TranslateFn, value: string): string | undefined {
  return translateChoice(t, BABY_FEEDING_METHOD_KEYS, value);
}

export function transalteBabyBirthMethod(t: TranslateFn, value: string): string | undefined {
  return translateChoice(t, BABY_BIRTH_METHOD_KEYS, value);
}

export function transalteStatus(t: TranslateFn, value: string): string | undefined {
  return translateChoice(t, STATUS_KEYS, value);
}

export function getGenderColor(gender: string): string {
  if (gender === "Male") return "blue";
  if (gender === "Female") return "pink";
  return "gray";
}

/** The gender's icon; nothing for a gender not specified unless `neutral` asks for a grey one (lists that line up by it). */
export function getGenderIcon(gender: string, size = 24, neutral = false): ReactElement {
  if (gender === "Male") return <IconGenderMale size={size} />;
  if (gender === "Female") return <IconGenderFemale size={size} />;
  return neutral ? <IconGenderBigender size={size} color="var(--mantine-color-gray-5)" data-testid="gender-not-specified" /> : <></>;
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
