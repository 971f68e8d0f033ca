import { ActionIcon, Badge, Grid, Group, Text } from "@mantine/core";
import { IconPencil } from "@tabler/icons-react";
import type { ReactNode } from "react";
import { useTranslation } from "../i18n";
import classes from "./InfoItem.module.css";

export type InfoItemProps = {
  label: string;
  value: ReactNode | string[];
  onEditClick?: () => void;
  notSpecified?: boolean;
  /** Direction of the value: typed text takes its own ("auto"); numbers such as a phone read left to right. */
  dir?: "auto" | "ltr";
};

export function InfoItem({ label, value, onEditClick, notSpecified = false, dir = "auto" }: InfoItemProps) {
  const t = useTranslation();
  let shown: ReactNode;
  if (Array.isArray(value)) {
    shown =
      value.length === 0 ? (
        <Text fz={14} c="gray.6">
          {t("notSpecified")}
        </Text>
      ) : (
        <Group gap={4}>
          {value.map((item) => (
            <Badge key={item} color="blue" variant="light" className="cell-wrap" dir="auto">
              {item}
            </Badge>
          ))}
        </Group>
      );
  } else {
    shown = (
      <div className={classes.value} dir={notSpecified ? undefined : dir} style={notSpecified ? { color: "var(--mantine-color-gray-6)" } : undefined}>
        {value}
        {onEditClick && (
          <ActionIcon className={classes.edit} variant="light" onClick={onEditClick} aria-label={t("edit")}>
            <IconPencil size={16} />
          </ActionIcon>
        )}
      </div>
    );
  }
  return (
    <Grid align="center" gap="xs">
      <Grid.Col span={4}>
        <Text fz={14}>{label}</Text>
      </Grid.Col>
      <Grid.Col span={8} miw={0}>
        {shown}
      </Grid.Col>
    </Grid>
  );
}
