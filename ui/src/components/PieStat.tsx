import { ColorSwatch, Group, SimpleGrid, Stack, Text } from "@mantine/core";
import { lazy, Suspense } from "react";

const PieChart = lazy(() => import("./PieChart").then((module) => ({ default: module.PieChart })));

export type PieItem = { name: string; value: number };

const COLORS = ["blue", "red", "orange"];

export function PieStat({ title, data }: { title: string; data: PieItem[] }) {
  const colored = data.map((item, index) => ({ ...item, color: `${COLORS[index % COLORS.length]}.6` }));
  return (
    <SimpleGrid cols={2} style={{ alignItems: "center", justifyItems: "center" }}>
      <Suspense fallback={null}>
        <PieChart data={colored} />
      </Suspense>
      <Stack gap="xs" w="100%">
        <Text fw={600} size="lg">
          {title}
        </Text>
        {colored.map((item) => (
          <Group key={item.name} gap="xs" wrap="nowrap">
            <ColorSwatch color={`var(--mantine-color-${item.color.replace(".", "-")})`} size={14} />
            <Text className="fg-1" truncate dir="auto">
              {item.name}
            </Text>
            <Text fw={600}>{item.value}</Text>
          </Group>
        ))}
      </Stack>
    </SimpleGrid>
  );
}
