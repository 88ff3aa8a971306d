import { describe, expect, it } from "vitest";
import { DEFAULT_USER_MESSAGES } from "../../errors";
import { mailErrorFromNative } from "./errors";
import { decodeModifiedUtf7, folderKindOf, toMailFolders } from "./folders";
import { folderIdOf, messageIdOf, parseMessageId, parseThreadId, threadIdOf } from "./ids";
import { toMailMessage, toMailMessageWithBody } from "./messages";
import { buildSnippet, displayableText, htmlToPlainText, isReplySubject, rootSubject } from "./text";
import { groupIntoThreads, matchesQuery, toMailThread } from "./threads";
import { address, folder, header } from "./test-support";

describe("mailErrorFromNative", () => {
  it.each([
    ["certificat_invalide", "network", true],
    ["identifiants_refuses", "unauthorized", false],
    ["reseau", "network", false],
    ["dossier_introuvable", "not_found", false],
    ["protocole", "upstream_unavailable", false],
    ["secret_absent", "unauthorized", false],
    ["requete_invalide", "validation", false],
    ["interne", "unknown", false],
  ] as const)("maps %s to %s with its sentence", (native, code, certificate) => {
    const sentence = "La connexion au serveur de messagerie a été perdue.";
    expect(mailErrorFromNative(`${native}: ${sentence}`)).toEqual({
      code,
      message: `${native} — ${sentence}`,
      userMessage: sentence,
      details: { imapCode: native, certificate },
    });
  });

  it("reads the text of an Error and keeps line breaks in the sentence", () => {
    const error = mailErrorFromNative(new Error("protocole: Réponse illisible.\nDétail : ligne 2"));
    expect(error.code).toBe("upstream_unavailable");
    expect(error.userMessage).toBe("Réponse illisible.\nDétail : ligne 2");
  });

  it.each([
    ["a text without code", "Le serveur ne répond pas."],
    ["an unknown code", "inconnu: Quelque chose."],
    ["a code with capitals", "Reseau: La connexion est perdue."],
    ["a code without its sentence", "reseau: "],
    ["a code on a prototype's key", "constructor: Piège."],
  ])("gives unknown with the text itself for %s", (_, text) => {
    expect(mailErrorFromNative(text)).toMatchObject({ code: "unknown", message: text, userMessage: text });
  });

  it.each([["blank", "   "], ["empty", ""], ["not a text", { nope: 1 }], ["undefined", undefined]])(
    "gives the generic conversion for a %s rejection",
    (_, cause) => {
      const error = mailErrorFromNative(cause);
      expect(error.code).toBe("unknown");
      expect(error.userMessage).toBe(DEFAULT_USER_MESSAGES.unknown);
    },
  );
});

describe("folder names and kinds", () => {
  it.each([
    ["INBOX", "INBOX"],
    ["R&AOk-alisations", "Réalisations"],
    ["&AMkAdADp-", "Été"],
    ["Tom &- Jerry", "Tom & Jerry"],
    ["Rire &2D3eAA-", "Rire 😀"],
    ["Jamais &AOk fermé", "Jamais &AOk fermé"],
    ["Impair &AO-", "Impair &AO-"],
    ["Illisible &A-", "Illisible &A-"],
    ["Hors alphabet &AO!k-", "Hors alphabet &AO!k-"],
    ["Surrogat seul &2D0-", "Surrogat seul &2D0-"],
    ["&AOk-&AOk-", "éé"],
  ])("decodes %j as %j", (raw, decoded) => {
    expect(decodeModifiedUtf7(raw)).toBe(decoded);
  });

  it.each([
    [folder("Boîte", { attributes: ["\\HasNoChildren", "\\Sent"] }), "sent"],
    [folder("Boîte", { attributes: ["\\JUNK", "\\Trash"] }), "spam"],
    [folder("Etoiles", { attributes: ["\\Flagged"] }), "starred"],
    [folder("inbox"), "inbox"],
    [folder("INBOX/Envoy&AOk-s"), "sent"],
    [folder("Sent Items"), "sent"],
    [folder("Dossiers.Brouillons", { delimiter: "." }), "drafts"],
    [folder("Ind&AOk-sirables"), "spam"],
    [folder("Deleted Messages"), "trash"],
    [folder("ARCHIVES"), "archive"],
    [folder("&AMk-l&AOk-ments envoy&AOk-s"), "custom"],
    [folder("Projets"), "custom"],
  ])("%j is of kind %s", (record, kind) => {
    expect(folderKindOf(record)).toBe(kind);
  });

  it.each([
    // Dovecot's "/" hierarchy, with a level that holds no message (\Noselect) between.
    [
      "slashes",
      [
        folder("INBOX"),
        folder("Clients", { selectable: false, attributes: ["\\Noselect", "\\HasChildren"] }),
        folder("Clients/Dubois"),
        folder("Clients/Dubois/2026"),
        folder("Clients/Mart&AOk-n"),
      ],
      [
        ["Boîte de réception", null, undefined],
        ["2026", "Clients%2FDubois", "Clients/Dubois/2026"],
        ["Dubois", null, "Clients/Dubois"],
        ["Martén", null, "Clients/Martén"],
      ],
    ],
    // Cyrus's "." hierarchy under the inbox; a missing middle level is passed over.
    [
      "dots under the inbox",
      [
        folder("INBOX", { delimiter: "." }),
        folder("INBOX.Clients", { delimiter: "." }),
        folder("INBOX.Clients.Dubois.Devis", { delimiter: "." }),
      ],
      [
        ["Boîte de réception", null, undefined],
        ["Clients", "INBOX", "Boîte de réception/Clients"],
        ["Devis", "INBOX.Clients", "Boîte de réception/Clients/Dubois/Devis"],
      ],
    ],
  ] as const)("names sub-folders by their levels and gives them the nearest listed parent (%s)", (_, records, expected) => {
    expect(toMailFolders(records).map((f) => [f.name, f.parentId, f.fullName])).toEqual(expected);
  });

  it("lists selectable folders by kind then French order, with their parents", () => {
    const folders = toMailFolders([
      folder("Projets/Été", { unseen: 2, total: 5 }),
      folder("Projets"),
      folder("Zèbre"),
      folder("Trash", { attributes: ["\\Trash"] }),
      folder("éclair"),
      folder("Niveau", { selectable: false, attributes: ["\\Noselect"] }),
      folder("Niveau/Dessous"),
      folder("INBOX"),
      folder("INBOX/Suivi"),
      folder("/Racine"),
      folder("Sent", { attributes: ["\\Sent"] }),
    ]);
    expect(folders.map((f) => [f.name, f.kind, f.parentId])).toEqual([
      ["Boîte de réception", "inbox", null],
      ["Envoyés", "sent", null],
      ["Corbeille", "trash", null],
      ["Dessous", "custom", null],
      ["éclair", "custom", null],
      ["Été", "custom", "Projets"],
      ["Projets", "custom", null],
      ["Racine", "custom", null],
      ["Suivi", "custom", "INBOX"],
      ["Zèbre", "custom", null],
    ]);
    expect(folders.find((f) => f.name === "Été")).toMatchObject({
      id: "Projets%2F%C3%89t%C3%A9",
      unreadCount: 2,
      totalCount: 5,
      remotePath: "Projets/Été",
    });
  });
});

describe("identifiers", () => {
  it("round-trips folder, message and thread ids through paths with reserved characters", () => {
    const path = "Projets \"X\"/a:b%c";
    expect(parseMessageId(messageIdOf(path, 42, 4294967295))).toEqual({ folderPath: path, validity: 4294967295, uid: 42 });
    expect(parseThreadId(threadIdOf(path, "<k:1>@x", 0))).toEqual({ folderPath: path, validity: 0, key: "<k:1>@x" });
    expect(folderIdOf(path)).not.toContain(":");
  });

  // A UID without the UIDVALIDITY it was listed under names nothing.
  it.each(["", ":12:1", "INBOX", "INBOX:", "INBOX:12", "INBOX:0:1", "INBOX:-3:1", "INBOX:1.5:1", "INBOX:12a:1", "INBOX:4294967296:1",
    "INBOX:12:4294967296", "INBOX:12:1:2", "%E0%A4%A:12:1", "INBOX:t:1:1:k"])(
    "refuses %j as a message id",
    (id) => {
      expect(parseMessageId(id)).toBeNull();
    },
  );

  it.each(["", ":t:k", "INBOX:12:1", "INBOX:tk", "%E0%A4%A:t:1:k", "INBOX:t:1:%E0%A4%A"])("refuses %j as a thread id", (id) => {
    expect(parseThreadId(id)).toBeNull();
  });
});

describe("subjects and snippets", () => {
  it.each([
    ["RE: TR: Re [2]: Budget 2026", "Budget 2026", true],
    ["Ré : Réunion", "Réunion", true],
    ["RÉP: Réponse", "Réponse", true],
    ["Fwd:Fw: note", "note", true],
    ["  re[12] :  Devis ", "Devis", true],
    ["Relance: facture", "Relance: facture", false],
    ["Trimestre", "Trimestre", false],
    ["", "", false],
  ])("%j has the root %j", (subject, root, reply) => {
    expect(rootSubject(subject)).toBe(root);
    expect(isReplySubject(subject)).toBe(reply);
  });

  it("strips HTML to words for snippets, cut previews included", () => {
    const html =
      "<html><head><title>T</title><style>p{}</style></head><body><script>alert(1)</script>" +
      "<p>Bonjour&nbsp;Jean,</p><div>Voici le devis&#x20AC;&#8364; &EACUTE;t&eacute; &amp;lt; &unknown; &#0; &#x110000;</div>" +
      "<!-- note --><br/>Fin<style>cut";
    expect(htmlToPlainText(html).replace(/ +/g, " ")).toBe(
      " Bonjour Jean,\n Voici le devis€€ été &lt; &unknown; &#0; &#x110000;\n \nFin ",
    );
    expect(htmlToPlainText("Début <!-- jamais fermé").trim()).toBe("Début");
    expect(htmlToPlainText('Lien <a href="https://exemple.fr/l').trim()).toBe("Lien");
  });

  it("leaves quotes and signatures out of the snippet and cuts it at 160 characters", () => {
    expect(buildSnippet("Bonjour,\n> cité\n   > encore\nà demain\n-- \nJean\n--\nsignature", false)).toBe(
      "Bonjour, à demain Jean signature",
    );
    expect(buildSnippet("<p>Un</p><p>Deux</p>", true)).toBe("Un Deux");
    const exact = "a".repeat(160);
    expect(buildSnippet(exact, false)).toBe(exact);
    const long = `${"a".repeat(158)} b${"c".repeat(10)}`;
    expect(buildSnippet(long, false)).toBe(`${"a".repeat(158)}…`);
    expect(buildSnippet("b".repeat(161), false)).toBe(`${"b".repeat(159)}…`);
    expect(Array.from(buildSnippet("😀".repeat(200), false))).toHaveLength(160);
  });
});

describe("messages", () => {
  it("keeps names only when they say something and marks an unknown sender", () => {
    const message = toMailMessage(
      header({
        uid: 7,
        folder: "INBOX/Suivi",
        from: [],
        to: [address("a@x.test", "  "), address("b@x.test", "Bea")],
        replyTo: [address("r@x.test", null), address("s@x.test")],
        attachmentCount: 2,
        seen: false,
        preview: "<b>Salut</b>",
        previewIsHtml: true,
      }),
      "t",
    );
    expect(message).toMatchObject({
      id: "INBOX%2FSuivi:7:1",
      folderId: "INBOX%2FSuivi",
      threadId: "t",
      from: { email: "", name: "Expéditeur inconnu" },
      to: [{ email: "a@x.test" }, { email: "b@x.test", name: "Bea" }],
      replyTo: { email: "r@x.test" },
      snippet: "Salut",
      attachments: [],
      flags: { seen: false, flagged: false, answered: false, draft: false, hasAttachments: true },
    });
    expect(message.to[0]).not.toHaveProperty("name");
    expect(toMailMessage(header({ uid: 8 }), "t")).not.toHaveProperty("replyTo");
  });

  it("adds body and attachments, leaving out empty HTML and content ids", () => {
    const message = toMailMessageWithBody(
      {
        header: header({ uid: 3 }),
        text: "Bonjour",
        html: "",
        attachments: [
          { id: "2", filename: "reçu.pdf", mimeType: "application/pdf", size: 12, inline: false, contentId: null },
          { id: "1.2", filename: "logo.png", mimeType: "image/png", size: 3, inline: true, contentId: "logo@x" },
        ],
      },
      "t",
    );
    expect(message.body).toEqual({ text: "Bonjour" });
    expect(message.attachments).toEqual([
      { id: "2", filename: "reçu.pdf", mimeType: "application/pdf", size: 12, inline: false },
      { id: "1.2", filename: "logo.png", mimeType: "image/png", size: 3, inline: true, contentId: "logo@x" },
    ]);
  });
});

describe("conversations", () => {
  const keysOf = (headers: Parameters<typeof groupIntoThreads>[0]) =>
    groupIntoThreads(headers).map((g) => [g.key, g.messages.map((m) => m.uid)]);

  it.each([
    {
      name: "references and In-Reply-To join, whatever the arrival order",
      headers: [
        header({ uid: 3, date: "2026-03-03T00:00:00Z", messageId: "c", references: ["a", "b"] }),
        header({ uid: 1, date: "2026-03-01T00:00:00Z", messageId: "a" }),
        header({ uid: 2, date: "2026-03-02T00:00:00Z", messageId: "b", inReplyTo: "a" }),
        header({ uid: 4, date: "2026-03-02T12:00:00Z", messageId: "d" }),
      ],
      expected: [["a", [1, 2, 3]], ["d", [4]]],
    },
    {
      name: "a reply to a message outside the window joins its siblings through the missing one",
      headers: [
        header({ uid: 5, date: "2026-03-05T00:00:00Z", messageId: "y", inReplyTo: "parti" }),
        header({ uid: 6, date: "2026-03-06T00:00:00Z", messageId: "z", references: ["parti"] }),
      ],
      expected: [["y", [5, 6]]],
    },
    {
      name: "same title without prefix stays apart; a later reply joins the older one",
      headers: [
        header({ uid: 1, date: "2026-03-01T00:00:00Z", messageId: "q1", subject: "Citation du jour" }),
        header({ uid: 2, date: "2026-03-02T00:00:00Z", messageId: "q2", subject: "citation du jour" }),
        header({ uid: 3, date: "2026-03-03T00:00:00Z", messageId: "q3", subject: "RE: Citation du jour" }),
      ],
      expected: [["q1", [1, 3]], ["q2", [2]]],
    },
    {
      name: "without Message-ID the identity is the UID and the key the folded subject",
      headers: [
        header({ uid: 9, date: "2026-03-01T00:00:00Z", messageId: null, subject: "Réunion Été" }),
        header({ uid: 10, date: "2026-03-02T00:00:00Z", messageId: "", subject: "TR: réunion été", inReplyTo: "uid:INBOX:9" }),
      ],
      expected: [["s:reunion ete", [9, 10]]],
    },
    {
      name: "equal dates are ordered by UID",
      headers: [
        header({ uid: 12, date: "2026-03-01T00:00:00Z", messageId: "b", subject: "Re: Point" }),
        header({ uid: 11, date: "2026-03-01T00:00:00Z", messageId: "a", subject: "Point" }),
      ],
      expected: [["a", [11, 12]]],
    },
  ])("$name", ({ headers, expected }) => {
    expect(keysOf(headers)).toEqual(expected);
  });

  it.each([
    ["To", { to: [address("bob@x.test")], cc: [address("cc@x.test")], bcc: [address("bcc@x.test")] }, "bob@x.test"],
    ["Cc alone", { to: [], cc: [address("cc@x.test")], bcc: [address("bcc@x.test")] }, "cc@x.test"],
    ["Bcc alone", { to: [], cc: [], bcc: [address("bcc@x.test")] }, "bcc@x.test"],
  ])("takes the recipients from %s", (_, fields, recipient) => {
    const [group] = groupIntoThreads([header({ uid: 1, from: [address("moi@x.test")], ...fields })]);
    expect(toMailThread(group!).participants).toEqual([{ email: "moi@x.test" }, { email: recipient }]);
  });

  it("summarises a conversation", () => {
    const [group] = groupIntoThreads([
      header({ uid: 1, date: "2026-03-01T00:00:00Z", messageId: "a", subject: "Budget", from: [address("Alice@x.test", "Alice")], to: [address("bob@x.test")] }),
      header({
        uid: 2,
        folder: "INBOX",
        date: "2026-03-02T00:00:00Z",
        messageId: "b",
        inReplyTo: "a",
        subject: "RE: Budget",
        from: [address("bob@x.test", "Bob")],
        to: [address("alice@x.test"), address("")],
        seen: false,
        flagged: true,
        answered: true,
        attachmentCount: 1,
        preview: "Voici > pas cité",
      }),
      header({ uid: 3, date: "2026-03-03T00:00:00Z", messageId: "c", inReplyTo: "b", subject: "RE: Budget", seen: false, from: [address("carole@x.test")], to: [] }),
    ]);
    expect(toMailThread(group!)).toEqual({
      id: "INBOX:t:1:a",
      folderId: "INBOX",
      subject: "Budget",
      participants: [{ email: "Alice@x.test", name: "Alice" }, { email: "bob@x.test" }, { email: "carole@x.test" }],
      messageCount: 3,
      unreadCount: 2,
      lastMessageAt: "2026-03-03T00:00:00Z",
      snippet: "Texte 3",
      flags: { seen: false, flagged: true, answered: false, draft: false, hasAttachments: true },
      attachmentCount: 1,
      // The Message-IDs of its members: the same conversation found in two folders is one.
      messageIds: ["a", "b", "c"],
    });
    expect(() => toMailThread({ key: "k", messages: [] })).toThrow();
  });

  it.each([
    [{}, header({ uid: 1, deleted: true }), false],
    [{ unreadOnly: true }, header({ uid: 1, seen: true }), false],
    [{ unreadOnly: true }, header({ uid: 1, seen: false }), true],
    [{ flaggedOnly: true }, header({ uid: 1 }), false],
    [{ hasAttachments: false }, header({ uid: 1, attachmentCount: 1 }), false],
    [{ hasAttachments: true }, header({ uid: 1, attachmentCount: 1 }), true],
    [{ since: "2026-03-01T08:00:01Z" }, header({ uid: 1 }), true],
    [{ since: "2026-03-01T08:00:02Z" }, header({ uid: 1 }), false],
    [{ from: "alice EXAMPLE" }, header({ uid: 1 }), true],
    [{ from: "élodie" }, header({ uid: 1, from: [address("e@x.test", "Elodie Martin")] }), true],
    [{ from: "bob" }, header({ uid: 1 }), false],
    [{ from: "  ", search: "absent du début" }, header({ uid: 1 }), true],
  ])("query %j matches the header: %#", (query, record, expected) => {
    expect(matchesQuery(record, query)).toBe(expected);
  });
});

describe("server texts on screen", () => {
  it.each([
    ["facture\u202Efdp.exe", "facturefdp.exe"],
    ["\u2067Isolé\u2069 \u200Fici\u200E \u061C", "Isolé ici "],
    ["Cloche\u0007 et échappement\u001b[31m", "Cloche\\x07 et échappement\\x1b[31m"],
    ["ligne\nsuivante\ttab\u0085\u007f", "ligne\\x0asuivante\\x09tab\\x85\\x7f"],
    ["Réalisations 😀", "Réalisations 😀"],
  ])("shows %j as %j", (raw, shown) => {
    expect(displayableText(raw)).toBe(shown);
  });

  it("keeps line breaks in a sentence when asked", () => {
    expect(displayableText("a\nb\r\u202E", true)).toBe("a\nb\\x0d");
  });

  it("shows folder names, refusal reasons and attachment names cleaned, and sends the path back as it came", () => {
    const [shown] = toMailFolders([folder("Projets/Devis\u202Efdp.exe\u0007", { delimiter: "/" })]);
    expect(shown!.name).toBe("Devisfdp.exe\\x07");
    expect(shown!.remotePath).toBe("Projets/Devis\u202Efdp.exe\u0007");
    expect(shown!.id).toBe(folderIdOf("Projets/Devis\u202Efdp.exe\u0007"));

    const error = mailErrorFromNative("protocole: Le serveur de messagerie a refusé la demande : non\u202E \u001b[2J");
    expect(error.userMessage).toBe("Le serveur de messagerie a refusé la demande : non \\x1b[2J");
    expect(error.code).toBe("upstream_unavailable");

    const message = toMailMessageWithBody(
      {
        header: header({ uid: 3 }),
        attachments: [{ id: "2", filename: "facture\u202Efdp.exe", mimeType: "application/octet-stream", size: 1, inline: false }],
      },
      "t",
    );
    expect(message.attachments[0]!.filename).toBe("facturefdp.exe");
  });
});
