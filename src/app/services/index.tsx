// The session's `Services` container for the screens. Screens never build a service: they read
// this one, which lives exactly as long as the session.
import { createContext, useContext, type ReactNode } from "react";
import type { Services } from "@norvel/core";
import type { Capability } from "@norvel/types";

const ServicesContext = createContext<Services | null>(null);

export function ServicesProvider({ services, children }: { services: Services; children: ReactNode }) {
  return <ServicesContext.Provider value={services}>{children}</ServicesContext.Provider>;
}

export function useServices(): Services {
  const services = useContext(ServicesContext);
  if (services === null) throw new Error("useServices() a été appelé hors de <ServicesProvider>.");
  return services;
}

/** Whether this backend serves the capability; screens show or hide a feature with it. */
export function useCapability(capability: Capability): boolean {
  return useServices().capabilities.has(capability);
}
