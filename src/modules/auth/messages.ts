// Every text of the sign-in screen and of the session's notices, in one place.
import { APP_PASSWORD_REQUIRED_TEXT, blockedAfterFailedLogins, describeError, needsAppPassword, retryText } from "@norvel/core";
import type { AppError } from "@norvel/types";
import { APP_PASSWORD_TYPED } from "./sign-in";

export type ResumeFailure = "secret_unreadable" | "rejected" | "unreachable" | "keyring_locked";

export const SPLASH_TEXT = "Connexion à votre espace NorvelCloud…";
export const SESSION_LOST_TEXT = "Votre accès a été refusé par le serveur. Reconnectez-vous.";

/** The host to name on screen: with its port; "votre serveur" for an empty text. */
export function serverLabel(server: string): string {
  const text = server.trim();
  if (text === "") return "votre serveur";
  try {
    const host = new URL(text).host;
    if (host !== "") return host;
  } catch {
    // Not an address: cut by hand below.
  }
  const withoutScheme = text.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
  const slash = withoutScheme.indexOf("/");
  return slash < 0 ? withoutScheme : withoutScheme.slice(0, slash);
}

export function resumeNotice(failure: ResumeFailure, server: string): string {
  const host = serverLabel(server);
  switch (failure) {
    case "secret_unreadable":
      return "NorvelSuite n’a pas pu lire votre mot de passe enregistré. Saisissez-le à nouveau : ce n’est pas votre mot de passe qui est en cause.";
    case "rejected":
      return `${host} a refusé vos identifiants enregistrés. Votre mot de passe a peut-être changé depuis votre dernière connexion.`;
    case "unreachable":
      return `NorvelSuite n’arrive pas à joindre ${host}. Vérifiez votre connexion, puis réessayez.`;
    case "keyring_locked":
      return "Le trousseau de clés du système est resté verrouillé : NorvelSuite n’a pas pu y lire votre compte enregistré et n’a rien repris. Connectez-vous, ou relancez NorvelSuite pour déverrouiller le trousseau.";
  }
}

export const APP_PASSWORD_LOGIN_TEXT =
  "Adresse ou mot de passe incorrect. Un mot de passe d’application n’est accepté qu’avec le nom de connexion que NorvelCloud affiche à sa création : saisissez ce nom-là dans le champ « Adresse ».";

/** A sign-in refused with a 429: by the server's brute-force protection, or by a proxy's limit. */
export function rateLimitedMessage(error: AppError, server: string): string {
  const host = serverLabel(server);
  if (blockedAfterFailedLogins(error)) {
    return `Trop de tentatives de connexion ont échoué depuis votre réseau : ${host} refuse toute connexion pour le moment, même avec le bon mot de passe. Réessayez ${retryText(error, "dans une demi-heure")}.`;
  }
  return `Trop de tentatives de connexion d’affilée : ${host} les refuse pour le moment. Réessayez ${retryText(error, "dans quelques minutes")}.`;
}

export function signInErrorMessage(error: AppError, server: string): string {
  const host = serverLabel(server);
  switch (error.code) {
    case "unauthorized":
      if (needsAppPassword(error)) return APP_PASSWORD_REQUIRED_TEXT;
      return error.details?.[APP_PASSWORD_TYPED] === true ? APP_PASSWORD_LOGIN_TEXT : "Adresse ou mot de passe incorrect.";
    case "rate_limited":
      return rateLimitedMessage(error, server);
    case "network":
      return `NorvelSuite n’arrive pas à joindre ${host}. Vérifiez votre connexion.`;
    case "forbidden":
      return "Ce compte n’est pas autorisé à se connecter. Contactez votre administrateur.";
    case "not_found":
      return `${host} ne répond pas comme un serveur NorvelCloud. Vérifiez l’adresse du serveur.`;
    case "upstream_unavailable":
      return `${host} est momentanément indisponible. Réessayez dans un instant.`;
    case "cancelled":
      return "Connexion interrompue.";
    default:
      return describeError(error);
  }
}

/** The refusal of a server outside the suite's domains, before anything is sent. */
export function disallowedServerMessage(suffixes: readonly string[]): string {
  return `NorvelSuite ne peut se connecter qu’à un serveur Norvel (${suffixes.map((s) => `*${s}`).join(", ")}). Pour un serveur hébergé ailleurs, il faut une version compilée pour lui.`;
}

/** Where the password goes, under the form. */
export function passwordFateLine(store: { available: boolean; label: string }, remember: boolean): string {
  if (!store.available) return "Aucun magasin sécurisé n’est disponible ici. Votre mot de passe ne sera pas conservé.";
  if (remember) return `Votre mot de passe sera conservé dans le ${store.label}.`;
  return "Votre mot de passe ne sera pas conservé sur cet appareil.";
}

/** After a sign-in that asked to stay signed in, when the store did not keep the password. */
export function notSavedNotice(store: { available: boolean; label: string }): string {
  const where = store.available ? store.label : "trousseau de clés du système";
  return `NorvelSuite n’a pas pu enregistrer votre mot de passe dans le ${where} : vous êtes connecté pour cette fois, et il vous sera demandé de nouveau au prochain démarrage.`;
}

/** After a sign-out whose deletion the store did not carry out. */
export function notRemovedNotice(store: { available: boolean; label: string }): string {
  const where = store.available ? store.label : "trousseau de clés du système";
  return `NorvelSuite n’a pas pu retirer votre mot de passe du ${where}. Il pourrait encore servir à vous reconnecter au prochain démarrage : supprimez-le depuis le gestionnaire de ce trousseau.`;
}
