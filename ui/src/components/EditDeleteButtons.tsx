import { ActionIcon, Group, type GroupProps } from "@mantine/core";
import { IconPencil, IconTrash } from "@tabler/icons-react";
import { useTranslation } from "../i18n";

/** The edit and delete buttons of an entry, side by side; `onDelete` runs as pressed (ask for confirmation there). */
export function EditDeleteButtons({
  onEdit,
  onDelete,
  justify,
}: {
  onEdit: () => void;
  onDelete: () => void;
  justify?: GroupProps["justify"];
}) {
  const t = useTranslation();
  return (
    <Group gap="xs" justify={justify} wrap="nowrap">
      <ActionIcon variant="subtle" color="gray" aria-label={t("edit")} onClick={onEdit}>
        <IconPencil size={18} />
      </ActionIcon>
      <ActionIcon variant="subtle" color="red" aria-label={t("delete")} onClick={onDelete}>
        <IconTrash size={18} />
      </ActionIcon>
    </Group>
  );
}
