// The few names of the demonstration data set that its scripted assistant and the assistant's
// suggestions speak of. One place, so that the scripts, the suggestions and the data agree.

export interface DemoScenario {
  /** Surname of the main client, as the data set writes it. */
  readonly clientSurname: string;
  readonly clientCivility: string;
  readonly clientEmail: string;
  /** The client's quotation of April 2026, in the client's folder. */
  readonly quotationFile: string;
  /** The demonstration user, who signs the drafts. */
  readonly userName: string;
  readonly organizationName: string;
  /** The data set's fixed "now": the calendar of the demonstration opens on its week. */
  readonly referenceInstant: string;
}

export const DEMO_SCENARIO: DemoScenario = {
  clientSurname: "Verdier",
  clientCivility: "Madame",
  clientEmail: "c.verdier@verdier-habitat.fr",
  quotationFile: "Devis_Verdier_2026-04.pdf",
  userName: "Julien Marchal",
  organizationName: "Atelier Marchal Agencement",
  referenceInstant: "2026-09-03T09:12:00.000Z",
};
