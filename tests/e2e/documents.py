#!/usr/bin/python3
"""The documents and photo screens in the real program, against the test cloud server: documents of
each kind listed from the whole cloud, one opened and one created in the server's editor (the
system's browser is a recording stand-in registered as the desktop's https handler), the gallery of
real pictures by month with its previews asked only near the viewport, its viewer and its sizes,
more photos than one page of the server's search, counted as "more than" until the last is read;
both screens looked at in both themes, the gallery also at 1024×700 at scale 1 and 2."""
import base64
import datetime
import ssl
import subprocess
import urllib.request

from harness import CLOUD_HOST, USER, check, geometry, go, opened, recording_browser, run_suite, set_theme, signed_in, wait_until
from layout import at_size
import session as xvfb

PREVIEW = "/index.php/core/preview"

# A gallery taller than several windows: only its first tiles are near the viewport. With the real
# photos, more than the gallery's page of 500: the server's search answers it in two pages.
STAND_INS = 500
PAGE = 500
PHOTOS = 18 + STAND_INS
MORE = "D’autres éléments ne sont pas encore affichés."

DOUBLE_CLICK = "arguments[0].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));"

# Tiles of the gallery near the viewport, measured in the page: within the hook's 600 px margin.
NEAR = """
const tiles = Array.from(document.querySelectorAll('section[aria-label] li > button'));
const view = window.innerHeight;
return { total: tiles.length, near: tiles.filter((t) => { const r = t.getBoundingClientRect(); return r.bottom > -600 && r.top < view + 600; }).length };
"""


def fetch(suite, url):
    """An address of the cloud host, fetched as a browser would (no authorization)."""
    context = ssl.create_default_context(cafile=suite.ca_file)
    path = url.split(CLOUD_HOST, 1)[1]
    request = urllib.request.Request("https://127.0.0.1:%d%s" % (suite.cloud_port, path), headers={"Host": CLOUD_HOST})
    with urllib.request.urlopen(request, context=context, timeout=30) as answer:
        return answer.read().decode("utf-8", "replace")


def picture(colours):
    """A real JPEG, as a camera would leave one on the cloud."""
    return subprocess.run(["/usr/bin/convert", "-size", "480x360", "plasma:" + colours, "-blur", "0x1", "jpg:-"],
                          check=True, capture_output=True).stdout


def millis(year, month, day):
    return int(datetime.datetime(year, month, day, 12, 0).timestamp() * 1000)


def seed(suite):
    uid = USER["id"]
    for path, content, day in (("/Rapports/bilan 2026.docx", "PK bilan", 3), ("/Rapports/notes.txt", "notes", 2),
                               ("/Rapports/compte rendu.odt", "PK odt", 1),
                               ("/Budget/budget 2026.xlsx", "PK budget", 4), ("/plan du chantier.pdf", "%PDF-1.7", 5)):
        suite.cloud("seed", uid, path, {"content": content, "modified": millis(2026, 10, day)})
    colours = ["orange-purple", "skyblue-navy", "gold-firebrick", "palegreen-darkgreen", "pink-indigo", "khaki-sienna"]
    for n in range(18):
        month, day = (10, 20 - n) if n < 10 else (9, 28 - n)
        suite.cloud("seed", uid, "/Photos/2026/IMG_%04d.jpg" % (100 + n),
                    {"content": {"base64": base64.b64encode(picture(colours[n % len(colours)])).decode()},
                     "modified": millis(2026, month, day)})
    # Older photos below them: their previews must not be asked before they are scrolled near.
    for n in range(STAND_INS):
        suite.cloud("seed", uid, "/Photos/Archives/ANCIEN_%04d.png" % n,
                    {"content": "x", "modified": millis(2025, 1 + n % 12, 1 + n % 27)})


def previews(suite):
    return [r for r in suite.cloud("requests") if r["path"].startswith(PREVIEW)]


def documents_opened_and_created(suite):
    record = recording_browser(suite)
    seed(suite)
    page = signed_in(suite)
    go(page, "Docs")
    tile = page.wait_for_role("button", "~bilan 2026.docx")
    check(page.by_role("button", "~notes.txt") is not None, "the text file is not among the documents")
    check(page.by_role("button", "~budget 2026.xlsx") is None, "a spreadsheet is among the documents")
    check(tile.attribute("title") == "Ouvrir bilan 2026.docx dans ONLYOFFICE", "tile titled %r" % tile.attribute("title"))
    suite.screenshot("docs-light", page)

    page.execute(DOUBLE_CLICK, tile)
    wait_until(lambda: opened(record), "the editor's address handed to the browser")
    address = opened(record)[0]
    check(address.startswith("https://%s/apps/files/directEditing/" % CLOUD_HOST), "opened %r" % address)
    check("bilan 2026.docx" in fetch(suite, address), "the editing address does not open the document")

    # ONLYOFFICE holds .odt only as an optional type: the server opens it only when told the editor.
    page.execute(DOUBLE_CLICK, page.wait_for_role("button", "~compte rendu.odt"))
    wait_until(lambda: len(opened(record)) == 2, "the .odt's address handed to the browser")
    opens = [r["path"] for r in suite.cloud("requests") if "/directEditing/open" in r["path"]]
    check(opens and "editorId=onlyoffice" in opens[-1], "the .odt was opened without naming its editor: %r" % opens)

    page.by_role("button", "Nouveau document").click()
    page.wait_for_text("Document créé")
    wait_until(lambda: len(opened(record)) == 3, "the new document's address handed to the browser")
    check(suite.cloud("find", USER["id"], "/Nouveau document.docx") is not None, "no document created at the root")
    page.wait_for_role("button", "~Nouveau document.docx")
    suite.screenshot("docs-created", page)
    page.by_role("button", "Nouveau document").click()
    page.wait_for_text("~/Nouveau document (2).docx")

    go(page, "Sheet")
    page.wait_for_role("button", "~budget 2026.xlsx")
    check(page.by_role("button", "Nouveau classeur") is not None, "no button to create a spreadsheet")
    go(page, "PDF")
    pdf = page.wait_for_role("button", "~plan du chantier.pdf")
    check(pdf.attribute("aria-disabled") is None, "the PDF does not open although the editor reads PDF")
    check(page.by_role("button", "~Nouveau") is None, "a PDF creation button is shown")
    page.wait_for_text("~Service requis")
    suite.screenshot("pdf-light", page)
    page.quit()


def gallery_near_viewport(suite):
    page = signed_in(suite)
    suite.cloud("clearRequests")
    go(page, "Photos")
    page.wait_for_role("heading", "Octobre 2026 · 10")
    page.wait_for_role("heading", "Septembre 2026 · 8")
    page.wait_until(lambda: page.css('img[alt="IMG_0100.jpg"]'), "the first photo's preview")
    tiles = page.execute(NEAR)
    # The first page of the search; the server counts nothing, so the gallery says "more than".
    check(tiles["total"] == PAGE, "%d tiles for a first page of %d" % (tiles["total"], PAGE))
    page.wait_for_text("Plus de %d photos et vidéos" % PAGE)
    page.wait_for_text(MORE)
    wait_until(lambda: len(previews(suite)) >= min(tiles["near"], 18), "the near tiles' previews")
    asked = len(previews(suite))
    check(asked <= tiles["near"], "%d previews asked for %d tiles near the viewport" % (asked, tiles["near"]))
    check(asked < tiles["total"] / 2, "%d previews asked of %d tiles" % (asked, tiles["total"]))
    suite.screenshot("photos-light", page)

    # Scrolled to the end: the tiles down there are asked for now, and the first ones kept.
    page.execute("document.querySelector('section[aria-label]').parentElement.scrollTop = 1e9;")
    page.wait_until(lambda: len(previews(suite)) > asked, "previews of the tiles scrolled near")
    page.execute("document.querySelector('section[aria-label]').parentElement.scrollTop = 0;")
    page.wait_until(lambda: page.css('img[alt="IMG_0100.jpg"]'), "the first preview still shown")

    page.by_role("button", "Vignettes plus grandes").click()
    check(not page.by_role("button", "Vignettes plus grandes").enabled, "the largest size can still grow")
    suite.screenshot("photos-large", page)
    page.by_role("button", "Vignettes plus petites").click()
    page.by_role("button", "Vignettes plus petites").click()
    check(not page.by_role("button", "Vignettes plus petites").enabled, "the smallest size can still shrink")
    stored = page.execute("return window.localStorage.getItem('norvel.photos.taille');")
    check(stored == "petite", "the size stored is %r" % stored)
    suite.screenshot("photos-small", page)

    page.wait_for_role("button", "IMG_0101.jpg").click()
    page.wait_for_role("dialog", "IMG_0101.jpg")
    page.wait_until(lambda: page.css('[role="dialog"] img[alt="IMG_0101.jpg"]'), "the viewer's picture")
    page.wait_for_text("~2 sur plus de %d" % PAGE)
    suite.screenshot("viewer-light", page)
    page.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));")
    page.wait_for_role("dialog", "IMG_0100.jpg")
    check(not page.by_role("button", "Photo précédente").enabled, "the first photo has a previous one")
    page.execute("document.querySelector('[role=\"dialog\"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));")
    page.wait_until(lambda: page.by_role("dialog") is None, "the viewer closed")

    # The rest on request, down to the oldest photo, in one more request: then the whole gallery is counted.
    before = len(suite.cloud("requests"))
    page.wait_for_role("button", "Afficher la suite").click()
    page.wait_for_text("%d photos et vidéos" % PHOTOS)
    shown = page.execute(NEAR)["total"]
    check(shown == PHOTOS, "%d tiles for %d photos" % (shown, PHOTOS))
    check(page.by_text(MORE) is None, "the gallery still says more follow once all are read")
    check(page.by_role("button", "ANCIEN_0000.png") is not None, "the oldest photo is not in the gallery")
    searches = [r for r in suite.cloud("requests")[before:] if r["method"] == "SEARCH"]
    check(len(searches) == 1, "%d searches for the second page" % len(searches))
    page.quit()


def both_themes(suite):
    for theme, env in (("light", None), ("dark", {"GTK_THEME": "Adwaita:dark"})):
        page = signed_in(suite, env)
        go(page, "Photos")
        page.wait_until(lambda: page.css('img[alt="IMG_0105.jpg"]'), "the gallery's previews")
        suite.screenshot("photos-" + theme, page)
        page.wait_for_role("button", "IMG_0104.jpg").click()
        page.wait_until(lambda: page.css('[role="dialog"] img[alt="IMG_0104.jpg"]'), "the viewer's picture")
        suite.screenshot("viewer-" + theme, page)
        page.execute("document.querySelector('[role=\"dialog\"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));")
        go(page, "Docs")
        page.wait_for_role("button", "~bilan 2026.docx")
        suite.screenshot("docs-" + theme, page)
        page.quit()


def gallery_at_the_smallest_size(suite):
    """The count, the viewer's place and the end of the first page at 1024×700, at scale 1 and 2."""
    for scale in (1, 2):
        page = signed_in(suite, {"GDK_SCALE": "2"} if scale == 2 else None)
        at_size(suite, page, scale)
        # The whole window on the screen, and the pointer off it, so that no tile's title shows.
        xvfb.xdotool(suite.env, "windowmove", geometry(suite, page)[0], "0", "0")
        xvfb.xdotool(suite.env, "mousemove", "2090", "1440")
        for dark, theme in ((False, "light"), (True, "dark")):
            set_theme(page, dark, USER["displayName"])
            go(page, "Photos")
            page.wait_for_text("Plus de %d photos et vidéos" % PAGE)
            page.wait_until(lambda: page.css('img[alt="IMG_0100.jpg"]'), "the gallery's previews")
            suite.screenshot("photos-1024-x%d-%s" % (scale, theme), page)
            page.wait_for_role("button", "IMG_0116.jpg").click()
            page.wait_for_text("~17 sur plus de %d" % PAGE)
            page.wait_until(lambda: page.css('[role="dialog"] img[alt="IMG_0116.jpg"]'), "the viewer's picture")
            suite.screenshot("viewer-1024-x%d-%s" % (scale, theme), page)
            page.execute("document.querySelector('[role=\"dialog\"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));")
            page.wait_until(lambda: page.by_role("dialog") is None, "the viewer closed")
            page.execute("document.querySelector('section[aria-label]').parentElement.scrollTop = 1e9;")
            page.wait_for_role("button", "Afficher la suite")
            suite.screenshot("photos-end-1024-x%d-%s" % (scale, theme), page)
            go(page, "Docs")
        page.quit()


run_suite([documents_opened_and_created, gallery_near_viewport, both_themes, gallery_at_the_smallest_size], screen="2100x1450")
