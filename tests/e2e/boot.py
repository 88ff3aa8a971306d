#!/usr/bin/python3
"""The test build starts against the loopback peers: its page loads from the embedded assets,
reaches the native side through the shell's channel and reports the Linux platform; its HTTP
facility reaches the cloud host and its mail commands the mail host, with the keyring between."""
import base64

from harness import CLOUD_SERVER, USER, check, run_suite, wait_until

# A GET through the shell's HTTP facility, as the page's native fetch makes it.
FETCH = """
const [url, authorization] = arguments;
const done = arguments[arguments.length - 1];
// The channel goes only to a class of the page's realm, constructed with it.
window.dispatchEvent(new CustomEvent("norvel-shell:channel", { detail: class { constructor(channel) { void (async () => {
  try {
    const headers = [["Authorization", authorization], ["OCS-APIRequest", "true"]];
    const rid = await channel.invoke("plugin:http|fetch", { clientConfig: { method: "GET", url, headers } });
    const head = await channel.invoke("plugin:http|fetch_send", { rid });
    const decoder = new TextDecoder();
    let text = "";
    // A small answer comes whole with its head, in Base64; a larger one is read until its end.
    if (typeof head.body === "string") text = decoder.decode(Uint8Array.from(atob(head.body), (c) => c.charCodeAt(0)));
    else for (;;) {
      const chunk = await channel.invoke("plugin:http|fetch_read_body", { rid });
      if (chunk.byteLength === 0) break;
      text += decoder.decode(chunk, { stream: true });
    }
    done({ status: head.status, text });
  } catch (error) {
    done({ error: String(error) });
  }
})(); } } }));
"""


def page_boots_and_reports_linux(suite):
    page = suite.start_program()
    check(page.title == "NorvelSuite", "the page's title is %r" % page.title)
    wait_until(lambda: page.execute("return document.getElementById('root').childElementCount > 0"),
               "the page to render")
    info = page.invoke("platform_info")
    check("value" in info, "platform_info answered %r" % (info,))
    check(info["value"].get("os") == "linux", "platform_info reports %r" % (info["value"],))
    suite.screenshot("boot", page)


def stand_ins_answer_for_the_cloud_and_mail_hosts(suite):
    page = suite.start_program()
    basic = "Basic " + base64.b64encode(("%s:%s" % (USER["id"], USER["password"])).encode()).decode()
    user = page.execute_async(FETCH, CLOUD_SERVER + "/ocs/v2.php/cloud/user?format=json", basic)
    check(user.get("status") == 200 and '"id":"%s"' % USER["id"] in user.get("text", ""),
          "the cloud host's OCS user answered %r" % (user,))
    # Outside the HTTP scope nothing is sent, stand-in or not.
    refused = page.execute_async(FETCH, "https://127.0.0.1:%d/ocs/v2.php/cloud/user" % suite.cloud_port, basic)
    check("error" in refused, "a loopback address outside the scope answered %r" % (refused,))

    account = {"server": CLOUD_SERVER, "username": USER["id"], "display_name": USER["displayName"]}
    saved = page.invoke("credentials_save", {"account": account, "password": USER["password"]})
    check(saved == {"value": None}, "credentials_save answered %r" % (saved,))
    check(suite.keyring(), "nothing reached the keyring")
    probe = page.invoke("mail_test_connection", {"username": USER["id"]})
    check("value" in probe, "the mail host answered %r" % (probe,))
    page.invoke("credentials_clear", {"server": CLOUD_SERVER, "username": USER["id"]})
    check(suite.keyring() == {}, "the keyring still holds %r" % (suite.keyring(),))


run_suite([page_boots_and_reports_linux, stand_ins_answer_for_the_cloud_and_mail_hosts])
