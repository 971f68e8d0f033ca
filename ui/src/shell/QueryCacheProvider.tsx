import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";

export function createQueryCache(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      // Every query and mutation goes to a local command, online or not.
      queries: { networkMode: "always" },
      mutations: { networkMode: "always", onError: () => undefined },
    },
  });
}

export function QueryCacheProvider({ children }: { children: ReactNode }) {
  const [client] = useState(createQueryCache);
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}
