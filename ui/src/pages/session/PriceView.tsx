import { ActionIcon, Modal, NumberInput, Tooltip } from "@mantine/core";
import { IconCash } from "@tabler/icons-react";
import { useState } from "react";
import { commands, type Session } from "../../bindings";
import { useTranslation } from "../../i18n";
import type { Edited } from "./numberEditing";
import { shownNumber } from "./sessionLogic";
import { useSaved } from "./useSaved";

/** The price of the visit: the button follows the edited value at once. */
export function PriceView({ session, iconSize }: { session: Session | null; iconSize: number }) {
  const t = useTranslation();
  const saved = useSaved<Edited>(session?.price ?? 0, (value) =>
    commands.visitsSetPrice(session?.id ?? "", typeof value === "number" ? value : Number.NaN),
  );
  const [opened, setOpened] = useState(false);
  const price = shownNumber(saved.value);
  const submit = async () => {
    if (await saved.commit()) setOpened(false);
  };
  return (
    <>
      <Tooltip label={price === 0 ? t("free") : price.toLocaleString()} withArrow disabled={opened}>
        <ActionIcon
          size={iconSize}
          variant={price !== 0 ? "filled" : "light"}
          color={price !== 0 ? "blue" : "gray"}
          disabled={!session}
          aria-label={t("price")}
          data-testid="price-button"
          data-price={price}
          onClick={() => setOpened(true)}
        >
          <IconCash size={22} />
        </ActionIcon>
      </Tooltip>
      <Modal opened={opened} onClose={() => setOpened(false)} withCloseButton={false} size="xs" centered>
        <form
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <NumberInput
            data-autofocus
            aria-label={t("price")}
            data-testid="price-input"
            step={5000}
            thousandSeparator=","
            value={saved.value}
            onChange={saved.setValue}
            onFocus={(event) => event.currentTarget.select()}
            onBlur={() => void saved.commit()}
          />
        </form>
      </Modal>
    </>
  );
}
