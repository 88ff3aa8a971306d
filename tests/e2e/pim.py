#!/usr/bin/python3
"""The calendar, tasks and contacts screens in the real program, against Radicale behind the cloud
host's DAV roots: a weekly event with an invitee written from the dialog, one of its occurrences
moved alone, an invitation from someone else answered (then the same answer again, which sends
nothing and says so), one left to the user's own calendar program kept in the calendar with the
organizer said not told, one cancelled offering no answer, a task added by quick entry and ticked,
a card written by another program edited with its unknown lines kept; the views looked at in both
themes."""
import datetime
import re
import uuid

from harness import (AGENDA, BOOK, CALENDARS, ENTER, TASK_LIST, USER, check, dav, dav_object_with as object_with, go,
                     dav_objects as objects, focus_after, make_dav_collections as make_collections, press, run_suite,
                     set_value, signed_in, wait_until)

# Written by a phone's address book: lines and groups this program does not manage.
OTHER_CLIENTS_CARD = "\r\n".join([
    "BEGIN:VCARD",
    "VERSION:3.0",
    "PRODID:-//Apple Inc.//iPhone OS 17.4//EN",
    "N:Dubois;Jeanne;;;",
    "FN:Jeanne Dubois",
    "ORG:Atelier Dubois;",
    "TITLE:Artisane",
    "item1.EMAIL;type=INTERNET;type=pref:jeanne@dubois.test",
    "item1.X-ABLabel:_$!<Other>!$_",
    "TEL;type=CELL;type=VOICE;type=pref:+33 6 98 76 54 32",
    "X-SOCIALPROFILE;type=linkedin:http://www.linkedin.com/in/jeannedubois",
    "X-ANNIVERSARY:2001-06-16",
    "X-CUSTOM-FIELD;X-PARAM=1:valeur inconnue",
    "UID:3A5D-JD-0001",
    "END:VCARD",
    ""])
UNKNOWN_LINES = ["item1.X-ABLabel:_$!<Other>!$_", "X-SOCIALPROFILE;type=linkedin:http://www.linkedin.com/in/jeannedubois",
                 "X-ANNIVERSARY:2001-06-16", "X-CUSTOM-FIELD;X-PARAM=1:valeur inconnue",
                 "item1.EMAIL;type=INTERNET,pref:jeanne@dubois.test"]


def unfolded(text):
    return re.sub(r"\r?\n[ \t]", "", text)


def utc(moment):
    return moment.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")


# Invitations of today besides « Revue budget »: one cancelled since, and one whose attendee line
# for the user leaves the answer to the user's own calendar program (SCHEDULE-AGENT=CLIENT).
CANCELLED = "Visite annulée"
OWN_CLIENT = "Déjeuner fournisseur"


def invitation(title, hour, own, extra=()):
    start = datetime.datetime.now().astimezone().replace(hour=hour, minute=0, second=0, microsecond=0)
    return "\r\n".join([
        "BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Autre agenda//FR", "METHOD:REQUEST", "BEGIN:VEVENT",
        "UID:invitation-%s" % uuid.uuid4().hex, "DTSTAMP:" + utc(start), "DTSTART:" + utc(start),
        "DTEND:" + utc(start + datetime.timedelta(hours=1)), "SUMMARY:" + title, "SEQUENCE:0", *extra,
        "ORGANIZER;CN=Bob Durand:mailto:bob@example.test",
        "ATTENDEE;CN=Bob Durand;PARTSTAT=ACCEPTED;ROLE=CHAIR:mailto:bob@example.test",
        "ATTENDEE;CN=Alice Martin;PARTSTAT=NEEDS-ACTION;%s:mailto:%s" % (own, USER["email"]),
        "END:VEVENT", "END:VCALENDAR", ""])


def seed(suite):
    """What other people and programs put on the server: invitations today and a phone's card."""
    for name, text in (("invitation-budget.ics", invitation("Revue budget", 16, "RSVP=TRUE")),
                       ("invitation-visite.ics", invitation(CANCELLED, 11, "RSVP=TRUE", ["STATUS:CANCELLED"])),
                       ("invitation-dejeuner.ics", invitation(OWN_CLIENT, 12, "RSVP=TRUE;SCHEDULE-AGENT=CLIENT"))):
        status, _, answer = dav(suite, "PUT", AGENDA + name, text, {"Content-Type": "text/calendar; charset=utf-8", "If-None-Match": "*"})
        check(status == 201, "PUT of %s answered %d %s" % (name, status, answer))
    status, _, text = dav(suite, "PUT", BOOK + "jeanne-dubois.vcf", OTHER_CLIENTS_CARD,
                          {"Content-Type": "text/vcard; charset=utf-8", "If-None-Match": "*"})
    check(status == 201, "PUT of the card answered %d %s" % (status, text))


def within(page, container, role, name):
    """The first element of that role and name inside `container`."""
    return page.execute("""
      const [box, role, name] = arguments;
      const hits = Array.from(box.querySelectorAll('[role="' + role + '"], ' + (role === 'button' ? 'button' : 'input, select, textarea')));
      return hits.find((el) => (el.getAttribute('aria-label') || el.textContent || '').replace(/\\s+/g, ' ').trim() === name
        || (el.labels && Array.from(el.labels).some((l) => l.textContent.trim() === name))) || null;
    """, container, role, name)


def weekly_event_with_an_invitee(suite):
    make_collections(suite)
    seed(suite)
    page = signed_in(suite)
    go(page, "Agenda")
    page.wait_for_role("button", "~Revue budget")
    page.wait_for_role("button", "Nouvel événement").click()
    dialog = page.wait_for_role("dialog", "Nouvel événement")
    page.by_label("~Intitulé").type("Point hebdo")
    set_value(page, page.by_label("Date"), datetime.date.today().isoformat())
    set_value(page, page.by_label("Début"), "14:00")
    set_value(page, page.by_label("Fin"), "15:00")
    set_value(page, page.by_label("Répétition"), "weekly")
    page.by_label("Invités").type("bob@example.test")
    suite.screenshot("dialog-light", page)
    within(page, dialog, "button", "Ajouter").click()
    page.wait_for_text("Rendez-vous ajouté")
    wait_until(lambda: page.by_role("dialog", "Nouvel événement") is None, "the dialog to close")
    page.wait_for_role("button", "~Point hebdo")

    _, _, text = object_with(suite, AGENDA, "SUMMARY:Point hebdo")
    check("RRULE:FREQ=WEEKLY" in text, "the event has no weekly rule:\n" + text)
    check(re.search(r"ATTENDEE[^\r\n]*:mailto:bob@example\.test", text, re.I), "bob is not invited:\n" + text)
    check(re.search(r"ORGANIZER[^\r\n]*:mailto:%s" % re.escape(USER["email"]), text, re.I) or
          re.search(r"ORGANIZER[^\r\n]*%s" % re.escape(USER["id"]), text, re.I), "alice does not organise it:\n" + text)


def one_occurrence_moved(suite):
    page = signed_in(suite)
    go(page, "Agenda")
    page.wait_for_role("button", "~Point hebdo")
    page.by_role("button", "Période suivante").click()
    page.wait_for_role("button", "~Point hebdo").click()
    page.wait_for_role("button", "Déplacer").click()
    form = page.wait_for_role("form", "Déplacer ce rendez-vous")
    href, etag, _ = object_with(suite, AGENDA, "SUMMARY:Point hebdo")
    set_value(page, within(page, form, "textbox", "Début") or page.by_label("Début"), "16:00")
    set_value(page, within(page, form, "textbox", "Fin") or page.by_label("Fin"), "17:00")
    within(page, form, "button", "Enregistrer").click()

    def settled():
        # The form closes once the move is written: asked through the document, never the stale form.
        if page.by_text("Rendez-vous déplacé"):
            return ("moved", "")
        alert = page.execute("return document.querySelector('form[aria-label=\"Déplacer ce rendez-vous\"] [role=alert]')")
        if alert is not None:
            return ("refused", alert.text)
        return None
    outcome, message = wait_until(settled, "the move to be answered")
    check(outcome == "moved", "the move was refused: %r" % message)
    page.wait_for_text("16:00 – 17:00")
    suite.screenshot("occurrence-moved", page)
    after_etag, after = objects(suite, AGENDA)[href]
    check(after_etag != etag, "the file did not change")
    # The series stays whole; one component of the same file redefines next week's occurrence.
    components = after.split("BEGIN:VEVENT")[1:]
    check(len(components) == 2, "the file holds %d components:\n%s" % (len(components), after))
    series, moved = components
    check("RRULE:FREQ=WEEKLY" in series and "RECURRENCE-ID" not in series, "the series changed:\n" + after)
    next_week = datetime.date.today() + datetime.timedelta(days=7)
    recurrence = re.search(r"^RECURRENCE-ID[^:]*:(\S+)", moved, re.M)
    check(recurrence and "RRULE" not in moved, "no redefined occurrence:\n" + after)
    instant = recurrence.group(1)
    check(instant.endswith("Z") and datetime.datetime.strptime(instant, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
          .astimezone().strftime("%Y-%m-%d %H:%M") == next_week.isoformat() + " 14:00", "it redefines %r" % instant)
    start = re.search(r"^DTSTART[^:]*:(\S+)", moved, re.M).group(1)
    check(start.endswith(next_week.strftime("%Y%m%d") + "T160000") or
          datetime.datetime.strptime(start, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc).astimezone()
          .strftime("%Y-%m-%d %H:%M") == next_week.isoformat() + " 16:00", "the occurrence now starts %r" % start)
    # The week after keeps its hour.
    page.by_role("button", "Période suivante").click()
    page.wait_for_role("button", "~Point hebdo").click()
    page.wait_for_text("14:00 – 15:00")


def invitation_answered(suite):
    page = signed_in(suite)
    go(page, "Agenda")
    page.wait_for_role("button", "~Revue budget").click()
    group = page.wait_for_role("group", "Votre réponse")
    # From the keyboard: the answer's button keeps the focus while it goes out and afterwards.
    accept = within(page, group, "button", "Accepter")
    page.execute("arguments[0].focus()", accept)
    press(page, ENTER)
    page.wait_for_text("Réponse envoyée")
    focus_after(page, "« Accepter »", lambda f: f["name"] == "Accepter")
    suite.screenshot("invitation-answered", page)
    href, etag, text = object_with(suite, AGENDA, "SUMMARY:Revue budget")
    check("PARTSTAT=ACCEPTED" in own_line(text), "alice's answer on the server: %r" % own_line(text))

    # The answer given pressed again: nothing goes out, and the screen says so.
    press(page, ENTER)
    page.wait_for_text("Vous avez déjà répondu « Accepter »")
    page.wait_for_text("~Rien n’a été envoyé")
    focus_after(page, "« Accepter » again", lambda f: f["name"] == "Accepter")
    suite.screenshot("invitation-already-answered", page)
    check(objects(suite, AGENDA)[href][0] == etag, "the same answer was written again")

    # Left to the user's own program by its line: kept in the calendar, the organizer not told.
    page.by_role("button", "Fermer le détail").click()
    page.wait_for_role("button", "~" + OWN_CLIENT).click()
    group = page.wait_for_role("group", "Votre réponse")
    within(page, group, "button", "Peut-être").click()
    page.wait_for_text("Réponse enregistrée dans l’agenda")
    page.wait_for_text("~L’organisateur n’est pas prévenu")
    suite.screenshot("invitation-own-client", page)
    _, _, text = object_with(suite, AGENDA, "SUMMARY:" + OWN_CLIENT)
    line = own_line(text)
    check("PARTSTAT=TENTATIVE" in line and "SCHEDULE-AGENT=CLIENT" in line, "alice's answer on the server: %r" % line)

    # Cancelled since: no answer is offered.
    page.by_role("button", "Fermer le détail").click()
    page.wait_for_role("button", "~" + CANCELLED).click()
    page.wait_for_text("~Participants")
    check(page.by_role("group", "Votre réponse") is None, "answers offered for a cancelled invitation")
    suite.screenshot("invitation-cancelled", page)


def own_line(text):
    return next((l for l in text.splitlines() if l.startswith("ATTENDEE") and USER["email"] in l.lower()), "")


def quick_add_and_tick(suite):
    page = signed_in(suite)
    go(page, "Tâches")
    field = page.wait_for_role("textbox", "Ajouter une tâche")
    wait_until(lambda: field.enabled, "the add field")
    field.type("Appeler Paul demain 9h" + ENTER)
    wait_until(lambda: field.dom_property("value") == "", "the field to empty")
    field.type("Envoyer le devis demain" + ENTER)
    page.by_role("button", "Toutes").click()
    page.wait_for_role("checkbox", "Terminer « Envoyer le devis »")
    box = page.wait_for_role("checkbox", "Terminer « Appeler Paul »")
    suite.screenshot("tasks-added", page)

    tomorrow = (datetime.date.today() + datetime.timedelta(days=1)).strftime("%Y%m%d")

    def due_of(text):
        due = re.search(r"^DUE[^:]*:(\S+)", text, re.M)
        if not due:
            return None
        if due.group(1).endswith("Z"):
            return (datetime.datetime.strptime(due.group(1), "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
                    .astimezone().strftime("%Y%m%dT%H%M"))
        return due.group(1)[:13]
    _, _, first = object_with(suite, TASK_LIST, re.compile(r"^SUMMARY:Appeler Paul\r?$", re.M))
    check(due_of(first) == tomorrow + "T0900", "\"demain 9h\" is due %r:\n%s" % (due_of(first), first))
    check("X-NORVEL-ORIGIN-KIND:manual" in first, "no manual origin:\n" + first)
    _, _, second = object_with(suite, TASK_LIST, re.compile(r"^SUMMARY:Envoyer le devis\r?$", re.M))
    check(due_of(second) == tomorrow + "T1800", "\"demain\" is due %r" % due_of(second))

    # Ticked with Space: the focus goes on to the next task's box once the row has gone.
    page.execute("arguments[0].focus()", box)
    press(page, " ")
    wait_until(lambda: page.by_role("checkbox", "Terminer « Appeler Paul »") is None, "the ticked task to leave")
    focus_after(page, "the tick", lambda f: f["name"] == "Terminer « Envoyer le devis »")
    _, _, ticked = object_with(suite, TASK_LIST, re.compile(r"^SUMMARY:Appeler Paul\r?$", re.M))
    check("STATUS:COMPLETED" in ticked and "COMPLETED:" in ticked, "the ticked task on the server:\n" + ticked)


def card_of_another_client_edited(suite):
    page = signed_in(suite)
    go(page, "Contacts")
    page.wait_for_role("button", "~Jeanne Dubois").click()
    page.wait_for_role("button", "Modifier").click()
    dialog = page.wait_for_role("dialog", "Modifier le contact")
    title = page.by_label("Fonction")
    title.clear().type("Maîtresse artisane")
    within(page, dialog, "button", "Enregistrer").click()
    page.wait_for_text("Contact enregistré")
    page.wait_for_text("Maîtresse artisane — Atelier Dubois")
    _, _, text = object_with(suite, BOOK, "Jeanne")
    check("TITLE:Maîtresse artisane" in text, "the new job title is not on the server:\n" + text)
    # Names and parameter names of a card are case-insensitive; values are kept as written.
    def same(kept, wanted):
        kept_name, _, kept_value = kept.partition(":")
        wanted_name, _, wanted_value = wanted.partition(":")
        return kept_name.upper() == wanted_name.upper() and kept_value == wanted_value
    for wanted in UNKNOWN_LINES:
        check(any(same(line, wanted) for line in text.splitlines()), "the line %r was lost:\n%s" % (wanted, text))
    check("UID:3A5D-JD-0001" in text, "the card's UID changed:\n" + text)


def views_in_both_themes(suite):
    for theme, env in (("light", None), ("dark", {"GTK_THEME": "Adwaita:dark"})):
        page = signed_in(suite, env)
        go(page, "Agenda")
        page.wait_for_role("button", "~Point hebdo")
        suite.screenshot("week-" + theme, page)
        page.by_role("button", "~Revue budget").click()
        page.wait_for_role("group", "Votre réponse")
        suite.screenshot("week-detail-" + theme, page)
        check(page.execute("""const title = Array.from(document.querySelectorAll('h1')).find((h) => h.textContent.includes(' – '));
                              return title !== undefined && title.scrollWidth <= title.clientWidth"""), "the week's title is cut")
        page.by_role("button", "Fermer le détail").click()
        page.by_role("radio", "Mois").click()
        page.wait_until(lambda: len(page.css_all('[role="gridcell"]')) == 42, "the month grid")
        suite.screenshot("month-" + theme, page)
        page.by_role("radio", "Agenda").click()
        page.wait_for_role("button", "~Point hebdo")
        suite.screenshot("agenda-" + theme, page)
        go(page, "Tâches")
        page.wait_for_role("button", "Cette semaine").click()
        page.wait_for_role("checkbox", "Terminer « Envoyer le devis »")
        suite.screenshot("tasks-" + theme, page)
        page.wait_for_role("button", "Envoyer le devis").click()
        page.wait_for_role("textbox", "Titre de la tâche")
        suite.screenshot("task-detail-" + theme, page)
        go(page, "Contacts")
        page.wait_for_role("button", "~Jeanne Dubois").click()
        page.wait_for_text("Coordonnées")
        suite.screenshot("contacts-" + theme, page)
        page.quit()


# Guarded: other suites take its server helpers.
if __name__ == "__main__":
    run_suite([weekly_event_with_an_invitee, one_occurrence_moved, invitation_answered, quick_add_and_tick,
               card_of_another_client_edited, views_in_both_themes])
