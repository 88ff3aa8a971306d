// The mail screen inside the frame, over an in-memory mailbox, for the browser tests and
// screenshots; the sanitiser and its hostile table are on `window.norvelSanitize` for the
// engine tests. ?theme=dark&density=compact as the kit's.
import "../gallery.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import type { Services } from "@norvel/core";
import { createLinuxPlatform } from "@norvel/platform";
import { ok, type Capability, type MailMessage } from "@norvel/types";
import { useNavigation } from "../../src/app/navigation";
import { recordingServices } from "../../src/app/test-support";
import { setShellBridge } from "../../src/platform/shell-bridge";
import { FOLDERS, fakeMail, mailMessage } from "../../src/modules/mail/fake-mail";
import { compterImagesDistantes, sanitizeEmailHtml } from "../../src/modules/mail/sanitize";
import { CONSENT_CASE, HOSTILE_CASES } from "../../src/modules/mail/sanitize.hostile";
import { AppShell } from "../../src/shell/AppShell";
import { EVERY_MODULE, FrameProviders } from "../../src/shell/frame.testkit";

const params = new URLSearchParams(window.location.search);
const stored = { preference: params.get("theme") === "dark" ? "dark" : "light", density: params.get("density") === "compact" ? "compact" : "comfortable" };
localStorage.setItem("norvel.appearance", JSON.stringify(stored));

Object.assign(window, { norvelSanitize: { sanitizeEmailHtml, compterImagesDistantes, HOSTILE_CASES, CONSENT_CASE } });

const at = (daysAgo: number, hour: number, minute = 0) => {
  const d = new Date();
  d.setDate(d.getDate() - daysAgo);
  d.setHours(hour, minute, 0, 0);
  return d.toISOString();
};
const seen = { seen: true, flagged: false, answered: false, draft: false, hasAttachments: false };
// A photo as the native side inlines a cid: image.
const PIXEL =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAGAAAAA4CAIAAACNJ2r1AAABV0lEQVR42u3QQ0IEAACG0Y6Tbdu2a7Kb/KWpZqrJtm3bZ6tjtPjXb/dsbPmx49ueLwc+Hflw4t2ZNxdeXXlx49mdJw8ePXnw4t6bOx9ufbnx49qfqwAuA7kI4jyYsxBOQzkJ4zicowgOIzmIYj+avRh2Y9mJYzuerQQ2E9lIYj2ZtRRWU1lJYzmdpQwWM1nIYj6buRxmc5nJYzqfqQImC5koYryYsRKspYwaGCljuBxLBeZKhqoYrGagBlMt/XX01dPbQE8j3U3QTJeRzhY6Wmlvo62d1g5aOjF2/QlN3TT20NBLfR91/dSaqBmgepCqISrNVFgoH6ZsBMMopVZKbBSkIAUpSEEKUpCCFKQgBSlIQQpSkIIUpCAFKUhBClKQghSkIAUpSEEKUpCCFKQgBSlIQQpSkIIUpCAFKUhBClKQghSkIAUpSEEKUpCCFKQgBSlIQf856BfUD7elgUkAyAAAAABJRU5ErkJggg==";

const messages: MailMessage[] = [
  mailMessage({
    id: "INBOX:11",
    threadId: "fil-devis",
    subject: "Devis d’avril — cuisine",
    from: { email: "claire.verdier@verdier-habitat.fr", name: "Claire Verdier" },
    to: [{ email: "julien.marchal@atelier-marchal.fr", name: "Julien Marchal" }],
    date: at(1, 16, 40),
    snippet: "Bonjour Julien, voici notre demande pour la cuisine du 12 rue des Lilas.",
    body: { text: "Bonjour Julien,\n\nvoici notre demande pour la cuisine du 12 rue des Lilas.\n\nClaire" },
  }),
  mailMessage({
    id: "INBOX:12",
    threadId: "fil-devis",
    subject: "RE: Devis d’avril — cuisine",
    from: { email: "claire.verdier@verdier-habitat.fr", name: "Claire Verdier" },
    to: [{ email: "julien.marchal@atelier-marchal.fr", name: "Julien Marchal" }],
    cc: [{ email: "compta@verdier-habitat.fr", name: "Comptabilité" }],
    date: at(0, 9, 5),
    snippet: "Le plan coté est joint, avec la photo du mur à abattre.",
    body: {
      text: "Le plan coté est joint.",
      html:
        `<p>Bonjour Julien,</p><p>Le plan coté est joint, avec la photo du mur à abattre :</p>` +
        `<p><img alt="Photo du mur" src="${PIXEL}" width="160"></p>` +
        `<blockquote>Pouvez-vous passer jeudi matin ?</blockquote>` +
        `<p>Le détail des matériaux est sur <a href="https://verdier-habitat.fr/chantiers/lilas">notre page de chantier</a>.</p>` +
        `<img alt="" src="https://lettre.verdier-habitat.fr/ouvert.gif" width="1" height="1"><p>Claire Verdier<br>Verdier Habitat</p>`,
    },
    attachments: [
      { id: "2", filename: "Plan_cuisine_Verdier.pdf", mimeType: "application/pdf", size: 482_133, inline: false },
      { id: "3", filename: "mur.png", mimeType: "image/png", size: 91, inline: true, contentId: "mur@verdier" },
    ],
    flags: { ...seen, seen: false, hasAttachments: true },
  }),
  mailMessage({
    id: "INBOX:13",
    threadId: "fil-pose",
    subject: "Planning de pose",
    from: { email: "atelier@atelier-marchal.fr", name: "Atelier" },
    date: at(0, 8, 12),
    snippet: "Pose des meubles hauts lundi, plan de travail mardi.",
    body: { text: "Pose des meubles hauts lundi, plan de travail mardi." },
    flags: { ...seen, seen: false, flagged: true },
  }),
  mailMessage({
    id: "INBOX:14",
    threadId: "fil-facture",
    subject: "Facture F-2026-118",
    from: { email: "factures@bois-et-plans.fr", name: "Bois & Plans" },
    date: at(3, 11, 30),
    snippet: "Veuillez trouver ci-joint la facture de la livraison du 28.",
    body: { text: "Veuillez trouver ci-joint la facture de la livraison du 28." },
    attachments: [{ id: "2", filename: "F-2026-118.pdf", mimeType: "application/pdf", size: 120_400, inline: false }],
    flags: { ...seen, hasAttachments: true },
  }),
  mailMessage({
    id: "INBOX:15",
    threadId: "fil-salon",
    subject: "Salon de l’habitat : vos badges",
    from: { email: "exposants@salon-habitat.fr" },
    date: at(12, 15, 0),
    snippet: "Vos deux badges exposant sont disponibles à l’accueil.",
    body: { text: "Vos deux badges exposant sont disponibles à l’accueil." },
  }),
];

const mail = fakeMail({ folders: [...FOLDERS], messages });
const user = { id: "usr", email: "julien.marchal@atelier-marchal.fr", displayName: "Julien Marchal", firstName: "Julien", permissions: ["mail.use"] };
const { services: recorded } = recordingServices({ auth: { currentUser: () => user, restore: async () => ok(null) } });
const capabilities = new Set<Capability>(["mail.read", "mail.send", "mail.folders", "mail.search"]);
const services = { ...recorded, mail: mail.service, capabilities, isDemo: false, backendLabel: "cloud.norvelcloud.fr" } as Services;
Object.assign(window, { norvelMailCalls: mail.calls, norvelMailSent: mail.sent });

const platform = createLinuxPlatform();
const picked = ["/home/julien/Documents/Devis_Verdier.pdf"];
// The picked file described as the native side would.
setShellBridge({
  isInsideShell: () => true,
  invoke: async (command, args) => {
    if (command === "file_info_for_upload" && args.path === picked[0]) return { name: "Devis_Verdier.pdf", size: 214_530, modified_at: null };
    throw `La commande « ${command} » est introuvable.`;
  },
  onDragDrop: async () => () => undefined,
});
const gallery = {
  ...platform,
  shell: { ...platform.shell, openExternal: async (url: string) => void (document.body.dataset.opened = url) },
  dialogs: { available: true, openFiles: async () => picked, saveFile: async () => null },
};

useNavigation.getState().navigate({ module: "mail" });
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <FrameProviders
      services={services}
      modules={{ ...EVERY_MODULE, mail: () => import("../../src/modules/mail").then((m) => m.MailModule) }}
      platform={gallery}
    >
      <AppShell />
    </FrameProviders>
  </StrictMode>,
);
