#!/usr/bin/python3
"""The home page and the settings screen in the real program: the day read from Radicale behind the
cloud host (yesterday's whole-day event left out), unread mail from Dovecot, recent files from the
cloud server; the settings' sections against the real keyring, start with the session written as an
XDG autostart entry, the test notification through the desktop notification service of the suite's
bus, the manual update check; every screen looked at in both themes."""
import datetime
import email.message
import email.utils
import json
import os
import smtplib
import subprocess
import uuid

from harness import CLOUD_HOST, ROOT, USER, check, run_suite, signed_in, wait_until
from pim import AGENDA, TASK_LIST, dav, make_collections, utc

DARK = {"GTK_THEME": "Adwaita:dark"}


def put(suite, path, text, kind):
    status, _, answer = dav(suite, "PUT", path, text, {"Content-Type": "text/%s; charset=utf-8" % kind, "If-None-Match": "*"})
    check(status == 201, "PUT %s answered %d %s" % (path, status, answer))


def calendar_object(component, *lines):
    return "\r\n".join(["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Autre agenda//FR", "BEGIN:" + component,
                        "UID:%s" % uuid.uuid4().hex, "DTSTAMP:" + utc(datetime.datetime.now().astimezone()),
                        *lines, "END:" + component, "END:VCALENDAR", ""])


def seed_the_day(suite):
    """What another calendar program and a mail sender leave for today."""
    make_collections(suite)
    now = datetime.datetime.now().astimezone()
    today = now.date()
    yesterday = today - datetime.timedelta(days=1)
    # Today's meeting later on, so that it is not over when the screen is looked at; near midnight
    # it is tomorrow's and the test would be wrong, so it keeps to the day.
    start = min(now + datetime.timedelta(hours=1), now.replace(hour=23, minute=0, second=0, microsecond=0))
    start = start.replace(minute=0 if start.minute < 30 else 30, second=0, microsecond=0)
    put(suite, AGENDA + "point-du-jour.ics", calendar_object(
        "VEVENT", "DTSTART:" + utc(start), "DTEND:" + utc(start + datetime.timedelta(minutes=30)),
        "SUMMARY:Point du jour", "LOCATION:Salle Verte",
        "ATTENDEE;CN=Bob Durand:mailto:bob@example.test", "ATTENDEE;CN=Alice Martin:mailto:%s" % USER["email"]), "calendar")
    # A whole day of yesterday: its end, today's midnight, is not part of it.
    put(suite, AGENDA + "salon-d-hier.ics", calendar_object(
        "VEVENT", "DTSTART;VALUE=DATE:" + yesterday.strftime("%Y%m%d"), "DTEND;VALUE=DATE:" + today.strftime("%Y%m%d"),
        "SUMMARY:Salon d’hier"), "calendar")
    put(suite, TASK_LIST + "rapport.ics", calendar_object(
        "VTODO", "SUMMARY:Envoyer le rapport", "STATUS:NEEDS-ACTION", "PRIORITY:1",
        "DUE:" + utc(now - datetime.timedelta(hours=2))), "calendar")
    for path in ("Projets/Budget 2027.ods", "Projets/Compte rendu.odt"):
        suite.cloud("seed", USER["id"], path, {"content": "contenu de " + path})
    # Mail from someone else, through the relay that delivers into Dovecot: unread in the inbox.
    for subject in ("Réunion de rentrée", "Facture de décembre"):
        message = email.message.EmailMessage()
        message["From"] = "Bob Durand <bob@example.test>"
        message["To"] = USER["email"]
        message["Subject"] = subject
        message["Date"] = email.utils.format_datetime(now)
        message["Message-ID"] = email.utils.make_msgid(domain="example.test")
        message.set_content("Bonjour Alice,\n\nÀ bientôt.\n")
        with smtplib.SMTP("127.0.0.1", int(suite.mail["MAIL_TEST_RELAY_PORT"]), timeout=30) as smtp:
            smtp.send_message(message)


def section_text(page, name):
    region = page.wait_for_role("region", name)
    # Its text as written: WebDriver's visible text leaves out the rows' cut-off titles.
    return page.execute("return arguments[0].textContent", region)


def home_shows_the_day(suite):
    seed_the_day(suite)
    page = signed_in(suite)
    # The home page is the first screen of the session.
    # The first name comes with the identity, a moment after the title.
    greeting = page.wait_until(lambda: page.css("main h1") and page.css("main h1").text.endswith("Alice") and page.css("main h1").text,
                               "the home page's greeting")
    check(greeting.split(" ")[0] in ("Bonjour", "Bon", "Bonsoir") and greeting.endswith("Alice"), "the greeting reads %r" % greeting)
    page.wait_for_text("Point du jour")
    page.wait_for_text("Envoyer le rapport")
    today = section_text(page, "Aujourd’hui")
    check("Point du jour" in today and "Salle Verte" in today, "today's events read %r" % today)
    check("Salon d’hier" not in today, "yesterday's whole-day event is shown as today's: %r" % today)
    todo = section_text(page, "À faire")
    check("Envoyer le rapport" in todo and "En retard" in todo and "Urgent" in todo, "the tasks read %r" % todo)
    mail = page.wait_until(lambda: "Réunion de rentrée" in section_text(page, "Messages récents") and section_text(page, "Messages récents"),
                           "the unread mail")
    check("Facture de décembre" in mail and "Bob Durand" in mail, "the unread mail reads %r" % mail)
    files = page.wait_until(lambda: "Budget 2027.ods" in section_text(page, "Fichiers récents") and section_text(page, "Fichiers récents"),
                            "the recent files")
    check("Compte rendu.odt" in files, "the recent files read %r" % files)
    summary = page.wait_until(lambda: page.by_text("~messages non lus"), "the day's summary").text
    check("1 rendez-vous" in summary and "1 tâche pour aujourd’hui" in summary and "2 messages non lus" in summary,
          "the summary reads %r" % summary)
    suite.screenshot("home-light", page)

    # Ticking the task off writes it to the server as done.
    page.by_role("checkbox", "Terminer « Envoyer le rapport »").click()
    wait_until(lambda: page.by_role("checkbox", "Terminer « Envoyer le rapport »") is None, "the ticked task to leave")
    status, _, text = dav(suite, "GET", TASK_LIST + "rapport.ics")
    check(status == 200 and "STATUS:COMPLETED" in text, "the ticked task on the server:\n" + text)
    page.by_role("button", "~Point du jour").click()
    page.wait_until(lambda: page.by_role("button", "Nouvel événement") and not page.by_role("region", "Fichiers récents"),
                    "the calendar")


def home_in_the_dark(suite):
    page = signed_in(suite, DARK)
    page.wait_for_text("Point du jour")
    page.wait_until(lambda: "Réunion de rentrée" in section_text(page, "Messages récents"), "the unread mail")
    suite.screenshot("home-dark", page)


def open_settings(page, section):
    page.wait_for_role("button", "~Paramètres").click()
    page.wait_for_role("navigation", "Sections des paramètres")
    page.wait_for_role("button", section).click()
    page.wait_until(lambda: page.css("main h1") and page.css("main h1").text == section, "the section " + section)


class FakeNotifications:
    """The desktop notification service on the suite's bus, recording what it is asked to show."""

    def __init__(self, suite):
        self.log = suite.path("notifications.jsonl")
        self.process = suite.start(["/usr/bin/python3", os.path.join(ROOT, "native/tests/facilities/fake_notifications.py"), self.log],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=suite.log)
        wait_until(lambda: suite._bus_owner_pid("org.freedesktop.Notifications") == self.process.pid,
                   "the notification service", 20)

    def shown(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]


def settings_against_the_system(suite):
    notifications = FakeNotifications(suite)
    page = signed_in(suite)

    open_settings(page, "Confidentialité et sécurité")
    card = page.wait_until(lambda: "Trousseau de clés du système" in section_text(page, "Où vit votre mot de passe")
                           and section_text(page, "Où vit votre mot de passe"), "the keyring's name")
    check("Assurée par le système d’exploitation" in card and "navigateur" not in card, "the privacy card reads %r" % card)
    suite.screenshot("settings-privacy-light", page)

    open_settings(page, "Linux")
    entry = os.path.join(suite.env["XDG_CONFIG_HOME"], "autostart")
    switch = page.wait_for_role("switch", "~Démarrer avec le système")
    check(switch.attribute("aria-checked") == "false", "start with the session is on before anyone asked")
    switch.click()
    page.wait_until(lambda: switch.attribute("aria-checked") == "true", "the switch to show the entry written")
    files = os.listdir(entry) if os.path.isdir(entry) else []
    check(len(files) == 1 and files[0].endswith(".desktop"), "the autostart folder holds %r" % files)
    with open(os.path.join(entry, files[0])) as f:
        desktop = f.read()
    check("Exec=" in desktop and "--minimise" in desktop, "the autostart entry reads:\n" + desktop)
    suite.screenshot("settings-system-light", page)
    switch.click()
    page.wait_until(lambda: switch.attribute("aria-checked") == "false", "the switch to show the entry removed")
    check(not os.listdir(entry), "the autostart entry is still there: %r" % os.listdir(entry))

    open_settings(page, "Notifications")
    page.by_role("button", "Envoyer une notification de test").click()
    shown = wait_until(lambda: notifications.shown(), "the test notification")
    check(shown[0]["summary"] == "NorvelSuite" and shown[0]["body"] == "Voici à quoi ressemble une notification.",
          "the notification service was asked %r" % shown)

    open_settings(page, "À propos")
    about = page.css("main").text
    check("Application native" in about and "Linux" in about, "the about section reads %r" % about)
    page.by_role("button", "Rechercher les mises à jour").click()
    # The build's own update host does not exist on this machine: the check says so, in French.
    answer = page.wait_until(lambda: page.by_text("~Le serveur de mise à jour") or page.by_text("~NorvelSuite est à jour")
                             or page.by_text("~gestionnaire de paquets"), "the check's answer").text
    check(answer in ("Le serveur de mise à jour ne répond pas. Réessayez plus tard.",
                     "Cette copie de NorvelSuite est installée dans un dossier du système : c’est le gestionnaire de paquets du système qui la met à jour."),
          "the check answered %r" % answer)
    suite.screenshot("settings-about-light", page)

    open_settings(page, "Comptes et services")
    services = page.css("main").text
    check("Service connecté" in services and CLOUD_HOST in services, "the services section reads %r" % services)
    suite.screenshot("settings-services-light", page)


def settings_in_the_dark(suite):
    page = signed_in(suite, DARK)
    open_settings(page, "Apparence")
    suite.screenshot("settings-appearance-dark", page)
    page.by_role("radio", "Clair").click()
    page.wait_until(lambda: not page.execute("return document.documentElement.classList.contains('dark')"),
                    "the light theme chosen over the dark desktop")
    page.by_role("radio", "Système").click()
    page.wait_until(lambda: page.execute("return document.documentElement.classList.contains('dark')"),
                    "the system's dark theme back")
    open_settings(page, "Confidentialité et sécurité")
    page.wait_until(lambda: "Trousseau de clés du système" in section_text(page, "Où vit votre mot de passe"), "the keyring's name")
    suite.screenshot("settings-privacy-dark", page)
    open_settings(page, "À propos")
    suite.screenshot("settings-about-dark", page)


if __name__ == "__main__":
    run_suite([home_shows_the_day, home_in_the_dark, settings_against_the_system, settings_in_the_dark])
