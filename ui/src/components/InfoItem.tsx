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
};

export function InfoItem({ label, value, onEditClick, notSpecified = false }: InfoItemProps) {
  const t = useTranslation();
  let shown: ReactNode;
  if (Array.isArray(value)) {
    shown =
      value.length === 0 ? (
        <Badge color="gray" variant="light">
          {t("notSpecified")}
        </Badge>
      ) : (
        <Group gap={4}>
          {value.map((item) => (
            <Badge key={item} color="blue" variant="light">
              {item}
            </Badge>
          ))}
        </Group>
      );
  } else {
    shown = (
      <div className={classes.value} style={notSpecified ? { color: "var(--mantine-color-gray-6)" } : undefined}>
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
    <Grid align="center">
      <Grid.Col span={4}>
        <Text fz={14}>{label}</Text>
      </Grid.Col>
      <Grid.Col span={8}>{shown}</Grid.Col>
    </Grid>
  );
}
