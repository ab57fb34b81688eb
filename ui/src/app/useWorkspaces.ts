// The integrations the sidebar lists as workspaces. They are read at start and again after every
// change in Settings; a failed read keeps the last list and shows its sentence with a retry.
import { useCallback, useMemo, useState } from "react";
import { call, errorText } from "../api/commands";
import type { Integration, IntegrationProviderDescriptor } from "../api/records";
import { workspaceIntegrations } from "./shellModel";

export interface WorkspacesState {
  /** The enabled integrations whose provider offers a workspace. */
  workspaces: Integration[];
  /** The sentence of the last read's failure; "" after a read succeeded. */
  error: string;
  /** Reads the integrations and the provider catalog again; never rejects. */
  load: () => Promise<void>;
}

export function useWorkspaces(): WorkspacesState {
  const [integrations, setIntegrations] = useState<Integration[]>([]);
  const [catalog, setCatalog] = useState<IntegrationProviderDescriptor[]>([]);
  const [error, setError] = useState("");
  const load = useCallback(async () => {
    try {
      const [list, providers] = await Promise.all([
        call("list_integrations"),
        call("integration_catalog"),
      ]);
      setIntegrations(list);
      setCatalog(providers);
      setError("");
    } catch (failure) {
      setError(errorText(failure));
    }
  }, []);
  const workspaces = useMemo(
    () => workspaceIntegrations(integrations, catalog),
    [integrations, catalog],
  );
  return { workspaces, error, load };
}
