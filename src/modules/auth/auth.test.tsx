// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NORVEL_DEFAULT_SERVER } from "@norvel/core";
import { appError, err, ok } from "@norvel/types";
import { NO_SECRET_STORE } from "../../platform/credentials";
import { LoginScreen, type LoginScreenProps } from "./LoginScreen";
import { basicAuthorization, encodeBase64Utf8 } from "./basic-auth";
import { serverLabel, signInErrorMessage } from "./messages";
import { prepareSignIn } from "./sign-in";

afterEach(cleanup);

const STORE = { available: true, label: "trousseau de clés du système" };

function screenWith(props: Partial<LoginScreenProps> = {}) {
  const onSignIn = vi.fn<LoginScreenProps["onSignIn"]>(async () => ok(null));
  const onDemo = vi.fn();
  render(<LoginScreen defaultServer="" defaultUsername="" secretStore={STORE} notice={null} onSignIn={onSignIn} onDemo={onDemo} {...props} />);
  return { onSignIn, onDemo, user: userEvent.setup() };
}

describe("sign-in helpers", () => {
  it.each([
    [{ server: "  cloud.norvelcloud.fr/ ", username: " anne ", password: " " }, ok({ server: "https://cloud.norvelcloud.fr", login: "anne", password: " " })],
    [{ server: "   ", username: "anne", password: "x" }, "Indiquez l’adresse de votre serveur NorvelCloud."],
    [{ server: "cloud.norvelcloud.fr", username: "   ", password: "x" }, "Saisissez votre adresse."],
    [{ server: "cloud.norvelcloud.fr", username: "anne", password: "" }, "Saisissez votre mot de passe."],
  ])("prepareSignIn(%j)", (request, expected) => {
    const result = prepareSignIn(request);
    if (typeof expected === "string") expect(result.ok ? null : result.error).toMatchObject({ code: "validation", userMessage: expected });
    else expect(result).toEqual(expected);
  });

  it("encodes the Basic header from UTF-8 bytes", () => {
    expect(encodeBase64Utf8("élodie:mot de passe")).toBe(Buffer.from("élodie:mot de passe", "utf8").toString("base64"));
    expect(basicAuthorization("anne", "")).toBe(`Basic ${btoa("anne:")}`);
  });

  it.each([
    ["https://cloud.norvelcloud.fr:8443/racine", "cloud.norvelcloud.fr:8443"],
    ["  https://cloud.norvelcloud.fr  ", "cloud.norvelcloud.fr"],
    ["ftp:/ /x/y", "ftp:"],
    ["cloud.norvelcloud.fr/racine", "cloud.norvelcloud.fr"],
    ["", "votre serveur"],
  ])("serverLabel(%j) is %j", (server, label) => {
    expect(serverLabel(server)).toBe(label);
  });

  it.each([
    ["unauthorized", "Adresse ou mot de passe incorrect."],
    ["network", "NorvelSuite n’arrive pas à joindre h.norvelcloud.fr. Vérifiez votre connexion."],
    ["forbidden", "Ce compte n’est pas autorisé à se connecter. Contactez votre administrateur."],
    ["not_found", "h.norvelcloud.fr ne répond pas comme un serveur NorvelCloud. Vérifiez l’adresse du serveur."],
    ["upstream_unavailable", "h.norvelcloud.fr est momentanément indisponible. Réessayez dans un instant."],
    ["cancelled", "Connexion interrompue."],
    ["conflict", "Sa phrase."],
  ] as const)("a %s failure reads %j", (code, text) => {
    expect(signInErrorMessage(appError(code, "x", { userMessage: "Sa phrase." }), "https://h.norvelcloud.fr")).toBe(text);
  });
});

describe("sign-in screen", () => {
  it("starts on the default server with the address focused and remember ticked", () => {
    screenWith();
    expect(screen.getByRole("heading", { name: "NorvelSuite" })).toBeTruthy();
    expect(screen.getByText("Vos messages, vos fichiers et votre agenda, réunis.")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText("Adresse"));
    expect(screen.queryByLabelText("Serveur")).toBeNull();
    expect((screen.getByRole("checkbox", { name: "Rester connecté sur cet appareil" }) as HTMLInputElement).checked).toBe(true);
    expect(screen.getByText("Votre mot de passe sera conservé dans le trousseau de clés du système.")).toBeTruthy();
  });

  it("sends the form as typed, with the default server, and shows the failure's text", async () => {
    const { onSignIn, user } = screenWith({ defaultUsername: "anne" });
    expect(document.activeElement).toBe(screen.getByLabelText("Mot de passe"));
    onSignIn.mockResolvedValueOnce(err(appError("unauthorized", "401")));
    await user.type(screen.getByLabelText("Mot de passe"), " ");
    await user.click(screen.getByRole("checkbox", { name: "Rester connecté sur cet appareil" }));
    expect(screen.getByText("Votre mot de passe ne sera pas conservé sur cet appareil.")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Se connecter" }));
    expect(onSignIn).toHaveBeenCalledWith({ server: NORVEL_DEFAULT_SERVER, username: "anne", password: " ", remember: false });
    expect((await screen.findByRole("alert")).textContent).toBe("Adresse ou mot de passe incorrect.");
  });

  it("refuses a server outside the suite's domains before sending anything", async () => {
    const { onSignIn, user } = screenWith({ notice: "Un avis." });
    expect(screen.getByRole("status", { name: "" }).textContent).toBe("Un avis.");
    await user.click(screen.getByRole("button", { name: "Modifier le serveur" }));
    const field = screen.getByLabelText("Serveur");
    expect(document.activeElement).toBe(field);
    expect(screen.queryByRole("button", { name: "Modifier le serveur" })).toBeNull();
    await user.clear(field);
    await user.type(field, "cloud.norvelcloud.fr");
    await user.click(screen.getByRole("button", { name: "Se connecter" }));
    expect(onSignIn).not.toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe(
      "NorvelSuite ne peut se connecter qu’à un serveur Norvel (*.norvelcloud.fr, *.norvelsuite.fr, *.norvelmail.fr). Pour un serveur hébergé ailleurs, il faut une version compilée pour lui.",
    );
    // The error replaces the notice.
    expect(screen.queryByText("Un avis.")).toBeNull();
  });

  it("without a store: the box is disabled and unticked, and nothing will be kept", () => {
    screenWith({ secretStore: NO_SECRET_STORE });
    const box = screen.getByRole("checkbox", { name: "Rester connecté sur cet appareil" }) as HTMLInputElement;
    expect(box.disabled && !box.checked).toBe(true);
    expect(screen.getByText("Aucun magasin sécurisé n’est disponible ici. Votre mot de passe ne sera pas conservé.")).toBeTruthy();
  });

  it("ignores a second submission while one runs, and shows a thrown error's sentence", async () => {
    let fail: (reason: unknown) => void = () => undefined;
    const { onSignIn, onDemo, user } = screenWith({ defaultUsername: "anne" });
    onSignIn.mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
    await user.type(screen.getByLabelText("Mot de passe"), "x");
    const submit = screen.getByRole("button", { name: "Se connecter" });
    await user.click(submit);
    await waitFor(() => expect(submit.getAttribute("aria-busy")).toBe("true"));
    submit.closest("form")!.requestSubmit();
    expect(onSignIn).toHaveBeenCalledTimes(1);
    expect((screen.getByRole("button", { name: "Continuer en mode démonstration" }) as HTMLButtonElement).disabled).toBe(true);
    fail(new TypeError("Failed to fetch"));
    expect((await screen.findByRole("alert")).textContent).toBe("NorvelSuite n’arrive pas à joindre le service.");
    await user.click(screen.getByRole("button", { name: "Continuer en mode démonstration" }));
    expect(onDemo).toHaveBeenCalledTimes(1);
  });
});
