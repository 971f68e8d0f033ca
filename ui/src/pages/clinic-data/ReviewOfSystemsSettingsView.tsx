import { Accordion, Group, Paper, Stack, Switch, Table, Text, ThemeIcon } from "@mantine/core";
import { IconEye, IconEyeOff } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { commands } from "../../bindings";
import { useTranslation } from "../../i18n";

/** The query key under which the review of systems is cached; the visit session reads the same one. */
export const SYSTEMS_LIST_KEY = "systemsList";

/**
 * The settings tab that chooses which body systems, and which of their symptoms, the visit
 * session offers. Switches show the stored flags: a switch moves once the list is fetched again.
 */
export function ReviewOfSystemsSettingsView() {
  const t = useTranslation();
  const queryClient = useQueryClient();
  const { data: systems } = useQuery({ queryKey: [SYSTEMS_LIST_KEY], queryFn: () => commands.systemsList() });
  const refetch = () => queryClient.invalidateQueries({ queryKey: [SYSTEMS_LIST_KEY] });
  const switchSystem = useMutation({
    mutationFn: ({ id, isActive }: { id: string; isActive: boolean }) => commands.systemsSetSystemIsActive(id, isActive),
    onSuccess: refetch,
  });
  const switchSymptom = useMutation({
    mutationFn: ({ id, isActive }: { id: string; isActive: boolean }) => commands.symptomsSetSymptomIsActive(id, isActive),
    onSuccess: refetch,
  });

  return (
    <Paper withBorder p="sm">
      <Accordion variant="contained">
        {(systems ?? []).map((system) => (
          <Accordion.Item key={system.id} value={system.id}>
            <Accordion.Control
              icon={
                <ThemeIcon variant="transparent" color={system.isActive ? "green" : "gray"}>
                  {system.isActive ? <IconEye size={20} /> : <IconEyeOff size={20} />}
                </ThemeIcon>
              }
            >
              <Group>
                <Text dir="auto">{system.name}</Text>
              </Group>
            </Accordion.Control>
            <Accordion.Panel>
              <Stack>
                <Switch
                  label={t("active")}
                  checked={system.isActive}
                  onChange={(event) => switchSystem.mutate({ id: system.id, isActive: event.currentTarget.checked })}
                />
                <Table>
                  <Table.Thead>
                    <Table.Tr>
                      <Table.Th w="80%" p={0} />
                      <Table.Th w="20%" p={0} />
                    </Table.Tr>
                  </Table.Thead>
                  <Table.Tbody>
                    {system.symptoms.map((symptom) => (
                      <Table.Tr key={symptom.id}>
                        <Table.Td>{symptom.label}</Table.Td>
                        <Table.Td>
                          <Switch
                            aria-label={symptom.label}
                            checked={symptom.isActive}
                            disabled={!system.isActive}
                            onChange={(event) =>
                              switchSymptom.mutate({ id: symptom.id, isActive: event.currentTarget.checked })
                            }
                          />
                        </Table.Td>
                      </Table.Tr>
                    ))}
                  </Table.Tbody>
                </Table>
              </Stack>
            </Accordion.Panel>
          </Accordion.Item>
        ))}
      </Accordion>
    </Paper>
  );
}
