import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { isTransportFailure } from "../ipc/transportFailure";

const RETRIES = 3;

export function retryTransportFailures(failureCount: number, error: unknown): boolean {
  return failureCount < RETRIES && isTransportFailure(error);
}

export function createQueryCache(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      // Every query and mutation goes to a local command, online or not.
      // A command that answered with a refusal answers the same again: only a call that could not be
      // made or answered is tried again (three times, waiting 1, 2 and 4 s).
      queries: { networkMode: "always", retry: retryTransportFailures },
      mutations: { networkMode: "always", onError: () => undefined },
    },
  });
}

export function QueryCacheProvider({ children }: { children: ReactNode }) {
  const [client] = useState(createQueryCache);
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}
