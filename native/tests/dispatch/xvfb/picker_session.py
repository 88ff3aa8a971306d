#!/usr/bin/python3
"""The real file picker under Xvfb: the page asks for files, xdotool types a path in the GTK
dialog, the page gets that path and may describe the file at once; a cancelled picker answers an
empty list.

usage: dbus-run-session -- picker_session.py PROGRAM
"""
import sys

from session import Session, drive, fail, pick, visible, wait_for


def main():
    program = sys.argv[1]
    with Session("norvel-picker-") as session:
        env = session.env
        chosen = session.path("notes de réunion.txt")
        with open(chosen, "w") as f:
            f.write("ordre du jour")
        driver = drive(session, program)
        try:
            driver.request("POST", "/session/%s/timeouts" % driver.session, {"script": 90000})
            main_windows = wait_for(lambda: visible(env, "--class", "norvelsuite"), 20, "the program's window")

            refused = driver.invoke("file_info_for_upload", {"path": chosen})
            if "error" not in refused:
                fail("a file never picked was described: %r" % (refused,))

            answer = pick(driver, env, main_windows, {"multiple": True, "extensions": ["TXT", "pdf"]},
                          ["ctrl+l", "type:" + chosen, "Return"])
            if answer.get("value") != [chosen]:
                fail("the picker answered %r" % (answer,))
            described = driver.invoke("file_info_for_upload", {"path": chosen})
            if described.get("value", {}).get("size") != len("ordre du jour"):
                fail("the picked file could not be described: %r" % (described,))

            cancelled = pick(driver, env, main_windows, {"multiple": False, "extensions": []}, ["Escape"])
            if cancelled.get("value") != []:
                fail("a cancelled picker answered %r" % (cancelled,))
            print("PASS: the picked path reached the page and was described; a cancel answered []", flush=True)
        finally:
            driver.stop()


if __name__ == "__main__":
    main()
