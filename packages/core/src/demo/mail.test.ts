import { describe, expect, test } from "vitest";
import type { MailDraft } from "@norvel/types";
import { createDemoMailService } from "./mail";

const mail = () => createDemoMailService({ latency: 0 });
const INBOX = "dossier-reception";
const draft = (extra: Partial<MailDraft> = {}): MailDraft => ({
  to: [{ email: "c.verdier@verdier-habitat.fr" }],
  cc: [],
  bcc: [],
  subject: "Devis mis à jour",
  bodyText: "Bonjour,\n\nVoici le devis.\n\n> ancien texte\n-- \nJulien",
  bodyHtml: "",
  attachmentIds: [],
  ...extra,
});
const value = <T,>(r: { ok: true; value: T } | { ok: false; error: unknown }): T => {
  if (!r.ok) throw new Error(`échec : ${JSON.stringify(r.error)}`);
  return r.value;
};

describe("demonstration mail", () => {
  test("folders are counted from the messages, Favoris from the flags", async () => {
    const folders = value(await mail().listFolders());
    const by = Object.fromEntries(folders.map((f) => [f.id, [f.totalCount, f.unreadCount]]));
    expect(by).toMatchObject({ [INBOX]: [21, 7], "dossier-favoris": [4, 3], "dossier-indesirables": [2, 1], "dossier-chantiers-2026": [5, 1] });
  });

  test("the inbox pages 30 threads at most, newest first, and the cursor goes on without repeat", async () => {
    const service = mail();
    const first = value(await service.listThreads({ folderId: INBOX, limit: 10 }));
    expect(first.items).toHaveLength(10);
    expect(first.items[0]!.id).toBe("fil-14");
    const dates = first.items.map((t) => t.lastMessageAt);
    expect([...dates].sort().reverse()).toEqual(dates);
    const second = value(await service.listThreads({ folderId: INBOX, limit: 10, cursor: first.nextCursor }));
    expect(second.items.map((t) => t.id)).not.toContain(first.items[9]!.id);
    expect(first.total).toBe(second.total);
    const all = value(await service.listThreads({ folderId: INBOX }));
    expect(all.items.length).toBeLessThanOrEqual(30);
    expect(all.items.map((t) => t.id).slice(0, 20)).toEqual([...first.items, ...second.items].map((t) => t.id));
    const bad = await service.listThreads({ cursor: "zz" });
    expect(bad.ok || bad.error.userMessage).toBe("La pagination a expiré. Rechargez la liste.");
  });

  test("a thread's subject loses its prefixes, its flags sum its messages", async () => {
    const page = value(await mail().listThreads({ search: "devis avril verdier" }));
    const thread = page.items.find((t) => t.id === "fil-01")!;
    expect(thread.subject).toBe("Devis d’avril — quelques questions");
    expect(thread.messageCount).toBe(5);
    expect(thread.flags).toMatchObject({ seen: false, flagged: true, hasAttachments: true });
    expect(thread.participants.map((p) => p.email)).toEqual(["c.verdier@verdier-habitat.fr", "julien.marchal@atelier-marchal.fr"]);
  });

  test("search folds accents, quotes and no-break spaces", async () => {
    const service = mail();
    for (const text of ["CHENE", "d'avril", "14 860 €", "non lus"]) {
      const page = value(await service.listThreads({ search: text }));
      expect(page.items.length, text).toBeGreaterThan(0);
    }
    expect(value(await service.listThreads({ search: "non lus" })).items.map((t) => t.id)).toContain("fil-14");
  });

  test("moving to Favoris only flags; a flagged message in the trash leaves Favoris; deleting twice removes it", async () => {
    const service = mail();
    value(await service.move(["msg-019"], "dossier-favoris"));
    const moved = value(await service.getMessage("msg-019"));
    expect([moved.folderId, moved.flags.flagged]).toEqual([INBOX, true]);
    value(await service.delete(["msg-019"]));
    const starred = value(await service.listThreads({ folderId: "dossier-favoris" }));
    expect(starred.items.map((t) => t.id)).not.toContain("fil-06");
    expect(value(await service.getMessage("msg-019")).folderId).toBe("dossier-corbeille");
    value(await service.delete(["msg-019"]));
    const gone = await service.getMessage("msg-019");
    expect(gone.ok || [gone.error.code, gone.error.message, gone.error.userMessage]).toEqual([
      "not_found",
      "Message introuvable : msg-019",
      "Ce message n’existe plus. Actualisez la liste.",
    ]);
  });

  test("a list with one missing id changes nothing and names every missing one", async () => {
    const service = mail();
    const answer = await service.markRead(["msg-005", "msg-999", "msg-998"], true);
    expect(answer.ok || answer.error.message).toBe("Message introuvable : msg-999, msg-998");
    expect(value(await service.getMessage("msg-005")).flags.seen).toBe(false);
    value(await service.markRead(["fil-01"], true));
    expect(value(await service.getThread("fil-01")).every((m) => m.flags.seen)).toBe(true);
  });

  test("a reply sent marks the replied message answered and seen and heads the sent folder", async () => {
    const service = mail();
    const saved = value(await service.saveDraft(draft({ inReplyToId: "msg-005" })));
    expect(saved.id).toBe("msg-brouillon-001-0");
    const refused = await service.send(draft({ to: [], id: saved.id! }));
    expect(refused.ok || refused.error.userMessage).toBe("Ajoutez au moins un destinataire avant d’envoyer.");
    value(await service.send(draft({ id: saved.id!, inReplyToId: "msg-005" })));
    expect(value(await service.getMessage("msg-005")).flags).toMatchObject({ answered: true, seen: true });
    expect((await service.getMessage(saved.id!)).ok).toBe(false);
    const sent = value(await service.listThreads({ folderId: "dossier-envoyes", limit: 1 }));
    expect(sent.items[0]!.id).toBe("fil-01");
    const thread = value(await service.getThread("fil-01"));
    const last = thread.at(-1)!;
    expect([last.id, last.date, last.snippet]).toEqual(["msg-envoi-002-60", "2026-09-03T09:14:00.000Z", "Bonjour, Voici le devis. Julien"]);
  });

  test("an attachment's content is made up, stable and never over 64 KiB", async () => {
    const service = mail();
    const blob = value(await service.downloadAttachment("msg-021", "pj-021-3"));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    expect(bytes.length).toBe(65_536);
    expect([...bytes.slice(0, 9)]).toEqual([0x25, 0x50, 0x44, 0x46, 0x2d, 0x31, 0x2e, 0x37, 0x0a]);
    expect(bytes[100]).toBe((37 * 100 + 11) % 251);
    const again = new Uint8Array(await value(await service.downloadAttachment("msg-021", "pj-021-3")).arrayBuffer());
    expect(Buffer.from(again).equals(Buffer.from(bytes))).toBe(true);
    const missing = await service.downloadAttachment("msg-021", "pj-021-9");
    expect(missing.ok || missing.error.message).toBe("Pièce jointe introuvable : pj-021-9");
    const save = await service.saveAttachment("msg-021", "pj-021-3");
    expect(save.ok || [save.error.code, save.error.userMessage]).toEqual(["not_implemented", "Enregistrer une pièce jointe demande l’application installée."]);
  });

  test("two demonstrations never share state", async () => {
    const one = mail();
    value(await one.delete(["msg-001"]));
    expect(value(await mail().getMessage("msg-001")).folderId).toBe(INBOX);
  });
});
