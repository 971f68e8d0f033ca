import { Center, Stack, Text, Title } from "@mantine/core";
import { Shell } from "./Shell";

/** A page whose screen comes with its own part of the interface: it already has its place in the frame. */
export function PlaceholderPage({ name }: { name: string }) {
  return (
    <Shell>
      <Center h="100%">
        <Stack align="center" gap="xs" data-testid="placeholder-page" data-page={name}>
          <Title order={3} c="gray.7">
            {name}
          </Title>
          <Text c="dimmed" size="sm">
            {window.location.pathname}
          </Text>
        </Stack>
      </Center>
    </Shell>
  );
}
