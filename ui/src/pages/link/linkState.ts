import type { ConnStatusEnum } from "../../shell/backend";

/** Whether the secretary station counts as linked: paired, whatever its version. */
export function isSecretaryConnected(status: ConnStatusEnum | string): boolean {
  return status === "Connected" || status === "Incompatible";
}
