import { Center, Loader } from "@mantine/core";

export function GlobalLoader() {
  return (
    <Center w="100vw" h="100vh" data-testid="global-loader">
      <Loader type="bars" size="xl" />
    </Center>
  );
}
