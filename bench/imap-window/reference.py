#!/usr/bin/python3
"""Reference client for the IMAP benchmarks: Python's imaplib issuing the same commands as the
engine, to the same server. Reads "run" lines on stdin, answers each with its wall time in
seconds (measured here, so the interpreter's start-up is not counted).

  reference.py window ENVFILE USER PASSWORD
  reference.py fetch ENVFILE USER PASSWORD UID,UID,...
"""
import imaplib
import ssl
import sys
import time

mode, envfile, user, password = sys.argv[1:5]
env = dict(line.rstrip("\n").split("=", 1) for line in open(envfile) if "=" in line)
host, port = env["MAIL_TEST_HOST"], int(env["MAIL_TEST_IMAPS_PORT"])
ctx = ssl.create_default_context(cafile=env["MAIL_TEST_CA"])
ctx.minimum_version = ssl.TLSVersion.TLSv1_2


def session():
    m = imaplib.IMAP4_SSL(host, port, ssl_context=ctx)
    m.login(user, password)
    m.select("INBOX")
    return m


def window():
    m = session()
    _, data = m.uid("SEARCH", "ALL")
    uids = sorted({int(u) for u in data[0].split()}, reverse=True)[:200]
    uid_set = ",".join(map(str, uids))
    m.uid("FETCH", uid_set, "(UID FLAGS INTERNALDATE RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])")
    # Every message of the benchmark folder is one text/plain part: one preview group.
    m.uid("FETCH", uid_set, "(UID BODY.PEEK[1]<0.4096>)")
    m.logout()


def fetch(uids):
    for uid in uids:
        m = session()
        m.uid("FETCH", str(uid), "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])")
        m.logout()


uids = [int(u) for u in sys.argv[5].split(",")] if mode == "fetch" else []
for line in sys.stdin:
    if line.strip() != "run":
        break
    t0 = time.perf_counter()
    window() if mode == "window" else fetch(uids)
    print(time.perf_counter() - t0, flush=True)
