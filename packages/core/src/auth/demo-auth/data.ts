// The demonstration's signed-in owner, the company and its open sessions.
import type { Organization, SessionInfo, User } from "@norvel/types";
import { NEXTCLOUD_GRANTS } from "../../nextcloud/auth";

export const MAINTENANT = "2026-09-03T09:12:00.000Z";
const NOW_MS = Date.parse(MAINTENANT);
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const before = (ms: number) => new Date(NOW_MS - ms).toISOString();

export const DEMO_DOMAIN = "atelier-marchal.fr";

export const DEMO_OWNER: User = {
  id: "usr-julien-marchal",
  organizationId: "org-marchal",
  email: `julien.marchal@${DEMO_DOMAIN}`,
  displayName: "Julien Marchal",
  firstName: "Julien",
  lastName: "Marchal",
  avatarUrl: null,
  role: "owner",
  permissions: ["org.manage", "org.billing", "users.manage", "audit.read", ...NEXTCLOUD_GRANTS],
  locale: "fr-FR",
  timezone: "Europe/Paris",
  twoFactorEnabled: true,
  createdAt: "2019-03-11T08:12:00.000Z",
};

/** How the rest of the set names the owner: calendar owner, default assignee of a task. */
export const OWNER_SHORT_ID = "usr-julien";

const GIB = 1024 ** 3;

export const DEMO_ORGANIZATION: Organization = {
  id: "org-marchal",
  name: "Atelier Marchal Agencement",
  slug: "atelier-marchal-agencement",
  plan: "suite",
  storageQuota: 512 * GIB,
  storageUsed: 187 * GIB,
  createdAt: "2019-03-11T08:00:00.000Z",
};

export const DEMO_SESSIONS: readonly SessionInfo[] = [
  {
    id: "ses-poste-atelier",
    userId: DEMO_OWNER.id,
    device: "NorvelSuite pour Windows — poste du bureau de l’atelier, Angers",
    platform: "windows",
    ipHint: "192.168.1.24",
    lastSeenAt: before(HOUR + 27 * MINUTE),
    createdAt: before(10 * DAY),
    current: true,
  },
  {
    id: "ses-telephone",
    userId: DEMO_OWNER.id,
    device: "NorvelSuite sur téléphone — Angers",
    platform: "mobile",
    ipHint: "2a01:cb1d:…:4e1f",
    lastSeenAt: before(15 * HOUR + 4 * MINUTE),
    createdAt: before(121 * DAY),
    current: false,
  },
  {
    id: "ses-navigateur",
    userId: DEMO_OWNER.id,
    device: "Firefox sur ordinateur — salon Habitat & Bois, Nantes",
    platform: "web",
    ipHint: "82.64.117.9",
    lastSeenAt: before(41 * HOUR),
    createdAt: before(44 * HOUR),
    current: false,
  },
];
