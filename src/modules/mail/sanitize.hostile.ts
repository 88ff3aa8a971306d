// Hostile message bodies, for the sanitiser's tests in jsdom, in Chromium and in the program's
// own WebKitGTK view. A payload that runs calls __pwned(name); every remote address is on
// tracker.invalid, so that a request to it is a leak whatever answers it.

export interface HostileCase {
  readonly name: string;
  readonly html: string;
  /** Texts the output must hold, then must not hold (compared on the sanitised markup). */
  readonly keeps?: readonly string[];
  readonly drops?: readonly string[];
}

const T = "https://tracker.invalid";

export const HOSTILE_CASES: readonly HostileCase[] = [
  { name: "script", html: `<p>Bonjour</p><script>__pwned("script")</script>`, keeps: ["<p>Bonjour</p>"], drops: ["script", "__pwned"] },
  { name: "event attributes", html: `<p onclick="__pwned('click')" OnMouseOver="__pwned('over')" title="t">texte</p><img src=x onerror="__pwned('onerror')">`, keeps: ["texte", `title="t"`], drops: ["onclick", "onmouseover", "onerror", "__pwned"] },
  { name: "javascript: links", html: `<a href="javascript:__pwned('js')">a</a><a href=" JaVaScRiPt:__pwned('js2')">b</a><a href="java&#x09;script:__pwned('js3')">c</a>`, drops: ["href", "__pwned"] },
  { name: "data: links", html: `<a href="data:text/html;base64,PHNjcmlwdD5fX3B3bmVkKCdkYXRhJyk8L3NjcmlwdD4=">d</a>`, drops: ["href", "data:"] },
  { name: "other link schemes", html: `<a href="vbscript:x">v</a><a href="file:///etc/passwd">f</a><a href="/relatif">r</a><a href="//tracker.invalid/x">p</a>`, drops: ["href"] },
  { name: "good links", html: `<a href="https://example.test/a" ping="${T}/ping" target="_self">h</a><a href="mailto:a@example.test">m</a><a href="tel:+33100000000">t</a>`, keeps: [`href="https://example.test/a"`, `href="mailto:a@example.test"`, `href="tel:+33100000000"`, `target="_blank"`, `rel="noopener noreferrer"`], drops: ["ping", "_self"] },
  { name: "forms", html: `<form action="${T}/post" method="post"><input name="q" value="v"><button formaction="${T}/b">Envoyer</button><textarea>zone</textarea><select><option>o</option></select></form>`, keeps: ["Envoyer", "zone"], drops: ["<form", "<input", "<button", "action", "formaction", "<textarea", "<select"] },
  { name: "base", html: `<base href="${T}/"><a href="page">lien</a><img src="pixel.gif">`, drops: ["<base", "tracker", "href", "src"] },
  { name: "meta refresh", html: `<meta http-equiv="refresh" content="0;url=${T}/refresh"><meta http-equiv="set-cookie" content="a=b"><p>corps</p>`, keeps: ["<p>corps</p>"], drops: ["<meta", "refresh"] },
  { name: "style element with url()", html: `<style>@import url(${T}/import.css); body { background: url(${T}/css.gif) }</style><p>x</p>`, drops: ["<style", "tracker", "@import"] },
  { name: "style attribute with url() and expression", html: `<div style="background:url(${T}/bg.gif); width: expression(__pwned('expr'))">y</div><span style="behavior:url(${T}/b.htc)">z</span>`, keeps: ["y", "z"], drops: ["style", "expression", "tracker"] },
  { name: "link stylesheet", html: `<link rel="stylesheet" href="${T}/s.css"><link rel="prefetch" href="${T}/p">`, drops: ["<link", "tracker"] },
  { name: "svg with script", html: `<svg onload="__pwned('svgload')"><script>__pwned('svgscript')</script><image href="${T}/svg.png"/><a href="javascript:__pwned('svga')"><text>t</text></a><style>@import url(${T}/svg.css)</style></svg>`, drops: ["<svg", "<script", "onload", "<image", "javascript", "tracker", "__pwned"] },
  { name: "svg in data image", html: `<img src="data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' onload='__pwned(1)'%3E%3Cscript%3E__pwned(2)%3C/script%3E%3C/svg%3E" alt="logo">`, keeps: [`src="data:image/svg+xml`, `alt="logo"`] },
  { name: "math mutation", html: `<math><mtext><table><mglyph><style><img src=x onerror="__pwned('mxss')">`, drops: ["onerror", "<math", "<style"] },
  { name: "noscript mutation", html: `<noscript><p title="</noscript><img src=x onerror=__pwned('noscript')>"></noscript>`, drops: ["<noscript"] },
  { name: "template", html: `<template><script>__pwned('template')</script><img src=x onerror="__pwned('tpl')"></template><p>après</p>`, keeps: ["<p>après</p>"], drops: ["<template", "__pwned"] },
  { name: "frames and plug-ins", html: `<iframe src="${T}/frame" srcdoc="<script>__pwned('srcdoc')</script>">f</iframe><object data="${T}/o.swf"></object><embed src="${T}/e.swf"><frameset><frame src="${T}/f"></frameset>`, drops: ["<iframe", "srcdoc", "<object", "<embed", "tracker", "__pwned"] },
  { name: "media and background attributes", html: `<video poster="${T}/poster.jpg" src="${T}/v.mp4"></video><audio src="${T}/a.mp3"></audio><table background="${T}/bg.gif"><tr><td background="${T}/td.gif">c</td></tr></table><img srcset="${T}/s.gif 1x" src="data:image/png;base64,iVBORw0KGgo=">`, keeps: ["<td>c</td>", `src="data:image/png`], drops: ["tracker", "background", "srcset", "<video", "<audio"] },
  { name: "tracking pixels", html: `<p>Lettre</p><img src="${T}/pixel.gif?u=42" width="1" height="1"><img src="  HTTPS://tracker.invalid/pixel2.gif">`, keeps: ["<p>Lettre</p>"], drops: ["tracker", "width", "height"] },
  { name: "unencrypted image", html: `<img src="http://tracker.invalid/clair.gif" alt="clair">`, keeps: [`alt="clair"`], drops: ["tracker"] },
  { name: "clobbering and classes", html: `<div id="__pwned" name="x" class="evil" data-x="1" dir="rtl">d</div><img name="cookie" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">`, keeps: ["d"], drops: ["id=", "name=", "class=", "data-x", "dir="] },
  { name: "comments", html: `<!--<img src=x onerror=__pwned('comment')>--><p>visible</p><!--[if IE]><script>__pwned('ie')</script><![endif]-->`, keeps: ["<p>visible</p>"] },
];

/** Only remote https images, once the user asked for them; never those in clear. */
export const CONSENT_CASE =
  `<img src="${T}/https-ok.gif" alt="a"><img src="http://tracker.invalid/http-never.gif" alt="b">` +
  `<div style="background:url(${T}/css-never.gif)">s</div><img srcset="${T}/srcset-never.gif 1x">`;
