#!/usr/bin/python3
"""The test build starts against the loopback peers: its page loads from the embedded assets,
reaches the native side through the shell's channel and reports the Linux platform."""
from harness import check, run_suite, wait_until


def page_boots_and_reports_linux(suite):
    page = suite.start_program()
    check(page.title == "NorvelSuite", "the page's title is %r" % page.title)
    wait_until(lambda: page.execute("return document.getElementById('root').childElementCount > 0"),
               "the page to render")
    info = page.invoke("platform_info")
    check("value" in info, "platform_info answered %r" % (info,))
    check(info["value"].get("os") == "linux", "platform_info reports %r" % (info["value"],))
    suite.screenshot("boot", page)


run_suite([page_boots_and_reports_linux])
