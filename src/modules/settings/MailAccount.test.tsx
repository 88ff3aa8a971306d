// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetChannelForTests } from "@norvel/shell/core";
import { NORVEL_DEFAULT_MAIL, refusingService, type MailService } from "@norvel/core";
import { MailAccountsContext } from "../../app/mail-accounts";
import { prepareNativeInvoke, resetNativeInvokeForTests } from "../../app/services-factory";
import { mailboxOf } from "../../app/test-support";
import { installChannelScript, type InstalledChannel } from "../../platform/channel-script.testkit";
import { oublierTrousseauPourTests } from "../mail/trousseau";
import { EXPLICATION_CERTIFICAT, MailAccountSettings, SANS_SHELL_MESSAGERIE } from "./MailAccount";

let shell: InstalledChannel | undefined;

afterEach(() => {
  cleanup();
  shell?.remove();
  shell = undefined;
  resetChannelForTests();
  resetNativeInvokeForTests();
  oublierTrousseauPourTests();
});

const mail = refusingService<MailService>("La messagerie", "non");

async function show(selected: string, answers: Record<string, unknown> | null) {
  if (answers) shell = installChannelScript({ credentials_backend: "trousseau de clés du système", ...answers }, { callable: true });
  await prepareNativeInvoke();
  render(
    <MailAccountsContext.Provider value={{ ...mailboxOf(mail, selected), accounts: ["anne@example.test", selected] }}>
      <MailAccountSettings />
    </MailAccountsContext.Provider>,
  );
}

/** What is read and seen: neither hidden parts nor screen-reader-only ones. */
function shownText(element: Element): string {
  const copy = element.cloneNode(true) as Element;
  for (const hidden of copy.querySelectorAll("[aria-hidden='true'], .sr-only")) hidden.remove();
  return (copy.textContent ?? "").trim();
}

const probeCalls = () => shell!.calls.filter(([c]) => c === "mail_test_connection").map(([, a]) => a);

describe("MailAccountSettings", () => {
  it("tests the mailbox being read, at opening and on request", async () => {
    await show("societe@example.test", {
      mail_test_connection: { ok: true, folders: ["INBOX", "Sent", "Trash"], error: null, certificateError: false },
    });
    expect(await screen.findByText("Connecté — 3 dossiers")).toBeTruthy();
    // The dot's word once, to the eye and to a screen reader: not « Connecté  Connecté — 3 dossiers ».
    expect(shownText(screen.getByRole("status"))).toBe("Connecté — 3 dossiers");
    const card = screen.getByRole("region", { name: "Compte de messagerie" });
    const values = [...card.querySelectorAll("dd")].map((d) => d.textContent);
    expect(values).toEqual([
      `${NORVEL_DEFAULT_MAIL.imapHost}:${NORVEL_DEFAULT_MAIL.imapPort}`,
      `${NORVEL_DEFAULT_MAIL.smtpHost}:${NORVEL_DEFAULT_MAIL.smtpPort}`,
      "societe@example.test",
      "Trousseau de clés du système",
    ]);
    expect(probeCalls()).toEqual([{ username: "societe@example.test" }]);
    await userEvent.click(within(card).getByRole("button", { name: "Tester" }));
    expect(await screen.findByText("Connecté — 3 dossiers")).toBeTruthy();
    expect(probeCalls()).toHaveLength(2);
  });

  it("explains a refused certificate and offers no way past it", async () => {
    await show("anne@example.test", {
      mail_test_connection: { ok: false, folders: [], error: "certificat_invalide: Le certificat présenté a expiré.", certificateError: true },
    });
    const warning = await screen.findByRole("alert");
    expect(within(warning).getByRole("heading").textContent).toBe("Le certificat du serveur de messagerie n’est pas reconnu");
    expect(warning.textContent).toContain("certificat_invalide: Le certificat présenté a expiré.");
    expect(warning.textContent).toContain(EXPLICATION_CERTIFICAT);
    expect(shownText(screen.getByRole("status"))).toBe("Certificat refusé");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Tester"]);
  });

  it.each([
    [{ ok: false, folders: [], error: "identifiants_refuses: Mot de passe refusé.", certificateError: false }, "Mot de passe refusé."],
    [{ ok: false, folders: [], error: null, certificateError: false }, "La connexion a échoué."],
  ])("shows a failed test with its text", async (answer, text) => {
    await show("anne@example.test", { mail_test_connection: answer });
    expect(await screen.findByText(new RegExp(text.replace(".", "\\.")))).toBeTruthy();
    expect(screen.getByText("Échec")).toBeTruthy();
  });

  it("shows a rejected call with its sentence", async () => {
    await show("anne@example.test", {
      mail_test_connection: () => {
        throw "interne: Aucun serveur de messagerie n’est configuré dans cette version.";
      },
    });
    expect(await screen.findByText("Aucun serveur de messagerie n’est configuré dans cette version.")).toBeTruthy();
    expect(screen.getByText("Échec")).toBeTruthy();
  });

  it("says that the mail needs the installed program, in a browser", async () => {
    await show("anne@example.test", null);
    expect(await screen.findByText(SANS_SHELL_MESSAGERIE)).toBeTruthy();
  });

  it("tests nothing without a mailbox", async () => {
    await show("", { mail_test_connection: { ok: true, folders: [], error: null, certificateError: false } });
    const card = screen.getByRole("region", { name: "Compte de messagerie" });
    expect([...card.querySelectorAll("dd")][2]!.textContent).toBe("—");
    expect((within(card).getByRole("button", { name: "Tester" }) as HTMLButtonElement).disabled).toBe(true);
    expect(probeCalls()).toEqual([]);
  });
});
