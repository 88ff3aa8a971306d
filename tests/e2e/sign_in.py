#!/usr/bin/python3
"""Sign-in and session in the real program against the test cloud server and the keyring: the
first start's screen (on a light and on a dark desktop), a refused password, a sign-in with and without "Rester
connecté sur cet appareil", the remembered account resumed after a restart, a sign-out that
leaves nothing of the account in the keyring, and refusals told in their own words at 1024×700.
Then the keyring as an automatic login leaves it, read from its file and locked (the real
gnome-keyring restarted without its password): the start asks to unlock it and resumes; a prompt
cancelled is said and loses nothing; a sign-in that asks to stay signed in says it could not; a
sign-in that does not ask still removes what was remembered; a sign-out removes it too once the
keyring is unlocked for it, and says so when it stays locked. The tests run in this order and
build on each other through the keyring and the program's home."""
import base64

from harness import (CLOUD_HOST, CLOUD_SERVER, REMEMBER, SERVICE, SIGN_IN_BUTTON, USER, check, geometry, in_application,
                     on_sign_in_screen, run_suite, sign_in, sign_out, wait_until)
from layout import at_size
import session as xvfb

BASIC = "Basic " + base64.b64encode(("%s:%s" % (USER["id"], USER["password"])).encode()).decode()
OCS_USER = "/ocs/v2.php/cloud/user"
CLOUD_ACCOUNT = CLOUD_SERVER + "|" + USER["id"]  # the keyring entry of the account's password


def user_checks(suite):
    """The OCS user requests the cloud server answered with Alice's header since the last clear."""
    return [r for r in suite.cloud("requests") if r["path"].startswith(OCS_USER)
            and r["headers"].get("authorization") == BASIC and r["status"] == 200]


def is_dark(page):
    return page.execute("return document.documentElement.classList.contains('dark')")


def first_start_shows_the_sign_in_screen(suite):
    page = suite.start_program()
    page.wait_for_role("button", "Se connecter")
    address = page.by_role("textbox", "Adresse")
    check(address.dom_property("value") == "", "the address is pre-filled with %r" % address.dom_property("value"))
    check(page.by_label("Serveur") is None, "the server field is unfolded at first")
    check(page.by_role("button", "Modifier le serveur") is not None, "no way to change the server")
    box = page.by_label(REMEMBER)
    check(box is not None and page.checked(box), "the box %r is not ticked with a keyring there" % REMEMBER)
    check(page.by_text("~Votre mot de passe sera conservé dans le ") is not None,
          "the footer does not say where the password goes")
    check(page.by_role("status") is None and page.by_role("alert") is None, "a first start shows a notice")
    check(not is_dark(page), "a light desktop gets the dark theme")
    suite.screenshot("sign-in-light", page)

    # A refused password: the screen says so and nothing is stored.
    page.by_role("textbox", "Adresse").type(USER["id"])
    page.by_label("Mot de passe").type("pas-le-bon")
    page.by_role("button", "Se connecter").click()
    alert = page.wait_for_role("alert")
    check(alert.text == "Adresse ou mot de passe incorrect.", "a refused password shows %r" % alert.text)
    check(suite.keyring() == {}, "a refused sign-in stored %r" % (suite.keyring(),))
    suite.screenshot("sign-in-refused", page)
    page.quit()

    # Before any session the screen follows the desktop's theme.
    page = suite.start_program(env={"GTK_THEME": "Adwaita:dark"})
    page.wait_for_role("button", "Se connecter")
    wait_until(lambda: is_dark(page), "the dark theme on a dark desktop")
    suite.screenshot("sign-in-dark", page)


def sign_in_without_remembering(suite):
    page = suite.start_program()
    suite.cloud("clearRequests")
    sign_in(page, remember=False)
    check(user_checks(suite), "the cloud server never checked Alice's sign-in")
    check(suite.keyring() == {}, "an unremembered sign-in left %r in the keyring" % (sorted(suite.keyring()),))
    # The session still reads its own mailbox: the password is held in the program's memory.
    probe = page.invoke("mail_test_connection", {"username": USER["id"]})
    check("value" in probe, "the unremembered session's mailbox answered %r" % (probe,))
    suite.screenshot("signed-in", page)
    page.quit()

    # Nothing was remembered: the next start asks again, with nothing pre-filled.
    page = suite.start_program()
    page.wait_for_role("button", "Se connecter")
    check(page.by_role("textbox", "Adresse").dom_property("value") == "", "the next start pre-fills the address")


def sign_in_remembered_is_resumed_after_a_restart(suite):
    page = suite.start_program()
    sign_in(page, remember=True)
    stored = suite.keyring()
    check(USER["password"] in stored.values(), "the password is not in the keyring: %r" % (sorted(stored),))
    page.quit()

    suite.cloud("clearRequests")
    page = suite.start_program()
    # The resume checks the stored account with the server, then opens the application.
    wait_until(lambda: user_checks(suite), "the stored account to be checked with the server")
    wait_until(lambda: in_application(page), "the application after the resume")
    check(not on_sign_in_screen(page), "the resumed session still shows the sign-in screen")
    suite.screenshot("resumed", page)


def sign_out_leaves_nothing_in_the_keyring(suite):
    page = suite.start_program()
    wait_until(lambda: in_application(page), "the resumed application")
    check(suite.keyring(), "nothing was stored before the sign-out")
    sign_out(page)
    left = suite.keyring()
    check(left == {}, "after the sign-out the keyring still holds %r" % (sorted(left),))
    check(page.by_role("alert") is None and page.by_role("status") is None, "the sign-out shows a notice")
    page.quit()

    page = suite.start_program()
    page.wait_for_role("button", "Se connecter")
    check(page.by_role("textbox", "Adresse").dom_property("value") == "", "the signed-out account is pre-filled")


# An app password, in the form the server's security settings make them, of another account.
BRUNO = {"id": "bruno", "password": "bruno-pw", "appPasswords": ["Br7Kq-3mWx9-Lp2Zn-Td8Hv-Qs4Gc"]}
APP_PASSWORD_LOGIN = ("Adresse ou mot de passe incorrect. Un mot de passe d’application n’est accepté qu’avec le nom de "
                      "connexion que NorvelCloud affiche à sa création\u00a0: saisissez ce nom-là dans le champ «\u00a0Adresse\u00a0».")
RATE_LIMITED = ("Trop de tentatives de connexion d’affilée\u00a0: %s les refuse pour le moment. Réessayez dans 2 minutes."
                % CLOUD_HOST)


def plain(text):
    """Its blanks as the accessible name and WebDriver's text give them (a no-break space as a space)."""
    return " ".join(text.split())


def refusals_are_told_as_they_are(suite):
    """An app password under another login, and a proxy's rate limit, each in its own words, at
    1024×700 on a light desktop at scale 1 and on a dark one at scale 2."""
    suite.cloud("addUser", BRUNO)
    for scale, env, theme in ((1, None, "light"), (2, {"GDK_SCALE": "2", "GTK_THEME": "Adwaita:dark"}, "dark")):
        page = suite.start_program(env=env)
        page.wait_for_role("button", "Se connecter")
        at_size(suite, page, scale)
        xvfb.xdotool(suite.env, "windowmove", geometry(suite, page)[0], "0", "0")
        page.by_role("textbox", "Adresse").clear().type(USER["id"])
        page.by_label("Mot de passe").clear().type(BRUNO["appPasswords"][0])
        page.by_role("button", "Se connecter").click()
        alert = page.wait_for_role("alert")
        check(plain(alert.text) == plain(APP_PASSWORD_LOGIN), "an app password under another login shows %r" % alert.text)
        suite.screenshot("refused-app-password-x%d-%s" % (scale, theme), page)

        suite.cloud("failNext", {"path": "/ocs/v2.php/cloud/user", "status": 429, "headers": {"Retry-After": "120"}})
        page.by_label("Mot de passe").clear().type(USER["password"])
        page.by_role("button", "Se connecter").click()
        page.wait_until(lambda: page.by_role("alert", plain(RATE_LIMITED)), "the rate limit's refusal")
        check(suite.keyring() == {}, "a refused sign-in stored %r" % (sorted(suite.keyring()),))
        suite.screenshot("refused-rate-limit-x%d-%s" % (scale, theme), page)
        page.quit()


LEFT_LOCKED = ("Le trousseau de clés du système est resté verrouillé : NorvelSuite n’a pas pu y lire votre compte "
               "enregistré et n’a rien repris. Connectez-vous, ou relancez NorvelSuite pour déverrouiller le trousseau.")
NOT_REMOVED = ("NorvelSuite n’a pas pu retirer votre mot de passe du trousseau de clés du système. Il pourrait encore "
               "servir à vous reconnecter au prochain démarrage : supprimez-le depuis le gestionnaire de ce trousseau.")
NOT_SAVED = ("NorvelSuite n’a pas pu enregistrer votre mot de passe dans le trousseau de clés du système : vous êtes "
             "connecté pour cette fois, et il vous sera demandé de nouveau au prochain démarrage.")


def banners(page):
    return page.execute("return [...document.querySelectorAll('[role=status]')].map((n) => n.textContent)")


def submit_answering_prompts(suite, page, remember, unlock):
    """Fills the sign-in screen and submits it, answering every unlock prompt the keyring shows
    meanwhile (unlocking it, or cancelling each), until the application opens."""
    page.by_role("textbox", "Adresse").clear().type(USER["id"])
    page.by_label("Mot de passe").clear().type(USER["password"])
    box = page.by_label(REMEMBER)
    if page.checked(box) != remember:
        box.click()
    page.by_role("button", SIGN_IN_BUTTON).click()
    return answering_prompts(suite, lambda: in_application(page), "the application after the sign-in", unlock)


def answering_prompts(suite, until, what, unlock):
    """Waits for `until`, answering every unlock prompt the keyring shows meanwhile (unlocking
    it, or cancelling each); answers how many there were."""
    prompts = 0

    def done():
        nonlocal prompts
        if suite.keyring_prompt_shown():
            suite.answer_keyring_prompt(unlock)
            prompts += 1
        return until()
    wait_until(done, what)
    return prompts


def locked_entries(suite):
    """How many of the program's items the keyring lists locked, asked without unlocking it (and
    so without a prompt): a collection read locked from its file still names them."""
    import gi
    gi.require_version("Secret", "1")
    from gi.repository import Secret
    service = Secret.Service.get_sync(Secret.ServiceFlags.OPEN_SESSION, None)
    items = service.search_sync(None, {"service": SERVICE}, Secret.SearchFlags.ALL, None)
    return sum(1 for item in items if item.get_locked())


def a_keyring_opened_locked_asks_to_be_unlocked_and_resumes(suite):
    page = suite.start_program()
    sign_in(page, remember=True)
    page.quit()
    suite.restart_keyring(unlocked=False)
    page = suite.start_program()
    # The remembered account is found in the locked keyring: its unlock prompt, then the session.
    suite.answer_keyring_prompt(unlock=True, shot="keyring-unlock-prompt")
    wait_until(lambda: in_application(page), "the application after the keyring was unlocked")
    check(NOT_SAVED not in banners(page), "the resumed session says the password was not kept")
    suite.screenshot("keyring-unlocked-resumed", page)


def a_keyring_left_locked_is_said_and_loses_nothing(suite):
    suite.restart_keyring(unlocked=False)
    page = suite.start_program()
    suite.answer_keyring_prompt(unlock=False)
    status = page.wait_for_role("status")
    check(status.text == LEFT_LOCKED, "with the keyring left locked the sign-in screen says %r" % status.text)
    address = page.by_role("textbox", "Adresse").dom_property("value")
    check(address == USER["id"], "the address of the account last opened is not pre-filled: %r" % address)
    suite.screenshot("keyring-left-locked", page)

    # Asked to stay signed in while the keyring stays locked: the user enters, and is told.
    prompts = submit_answering_prompts(suite, page, remember=True, unlock=False)
    check(prompts >= 1, "saving into the locked keyring never asked to unlock it")
    wait_until(lambda: NOT_SAVED in banners(page), "the notice that the password was not kept")
    suite.screenshot("keyring-not-saved", page)
    page.quit()

    # What was remembered before is all there, once the keyring is unlocked.
    suite.restart_keyring(unlocked=True)
    kept = suite.keyring()
    check(kept.get(CLOUD_ACCOUNT) == USER["password"] and "account" in kept,
          "the remembered account did not survive the locked keyring: %r" % sorted(kept))


def a_sign_in_without_remembering_removes_what_a_locked_keyring_holds(suite):
    suite.restart_keyring(unlocked=False)
    page = suite.start_program()
    suite.answer_keyring_prompt(unlock=False)
    page.wait_for_role("status")
    # Unticking the box forgets the account remembered earlier: the keyring is asked to unlock
    # for it, rather than the removal finding nothing and the account coming back next time.
    prompts = submit_answering_prompts(suite, page, remember=False, unlock=True)
    check(prompts >= 1, "the removal never asked to unlock the keyring")
    left = suite.keyring()
    check(left == {}, "after a sign-in without remembering the keyring still holds %r" % (sorted(left),))


def sign_out_answering_prompts(suite, page, unlock):
    page.wait_for_role("button", "~" + USER["displayName"]).click()
    page.wait_for_role("menuitem", "~Se déconnecter").click()
    return answering_prompts(suite, lambda: on_sign_in_screen(page), "the sign-in screen after the sign-out", unlock)


def a_sign_out_removes_what_a_keyring_opened_locked_holds(suite):
    page = suite.start_program()
    sign_in(page, remember=True)
    page.quit()
    kept = suite.keyring()
    check(kept.get(CLOUD_ACCOUNT) == USER["password"], "nothing remembered to remove: %r" % (sorted(kept),))
    remembered = len(kept)
    # The keyring read locked from its file, left so at the start, and the user signed in anyway:
    # the account remembered before is still in it, locked.
    suite.restart_keyring(unlocked=False)
    page = suite.start_program()
    suite.answer_keyring_prompt(unlock=False)
    page.wait_for_role("status")
    submit_answering_prompts(suite, page, remember=True, unlock=False)
    check(locked_entries(suite) == remembered, "the locked keyring lists %d of the %d items remembered"
          % (locked_entries(suite), remembered))

    # The removal cannot happen while the keyring stays locked: the user is told, and nothing
    # claims the account forgotten.
    prompts = sign_out_answering_prompts(suite, page, unlock=False)
    check(prompts >= 1, "the sign-out's removal never asked to unlock the keyring")
    wait_until(lambda: NOT_REMOVED in banners(page), "the notice that the password was not removed")
    check(locked_entries(suite) == remembered, "a refused unlock lost items: %d of %d left"
          % (locked_entries(suite), remembered))
    suite.screenshot("keyring-not-removed", page)

    # Signed in again and out, the keyring unlocked when the removal asks: the very items read
    # locked from the file go, and the sign-out says nothing more.
    submit_answering_prompts(suite, page, remember=True, unlock=False)
    prompts = sign_out_answering_prompts(suite, page, unlock=True)
    check(prompts == 1, "the sign-out asked %d times to unlock the keyring" % prompts)
    left = suite.keyring()
    check(left == {}, "after the sign-out the keyring still holds %r" % (sorted(left),))
    check(NOT_REMOVED not in banners(page), "a removal that happened is said to have failed")


run_suite([first_start_shows_the_sign_in_screen, sign_in_without_remembering,
           sign_in_remembered_is_resumed_after_a_restart, sign_out_leaves_nothing_in_the_keyring,
           refusals_are_told_as_they_are, a_keyring_opened_locked_asks_to_be_unlocked_and_resumes,
           a_keyring_left_locked_is_said_and_loses_nothing, a_sign_in_without_remembering_removes_what_a_locked_keyring_holds,
           a_sign_out_removes_what_a_keyring_opened_locked_holds], screen="2100x1450")
