// French typography for the data set's texts, applied once when the set is built. It touches
// prose only: never markup, entities, e-mail or web addresses, times of day or years; digits are
// grouped only in amounts of money.
const NBSP = "\u00a0";

// Runs left exactly as written: a tag, an entity, a web or mail address, a time of day.
const PROTECTED = /<[^>]*>|&(?:#\d+|#x[0-9a-f]+|[a-z][a-z0-9]*);|\b(?:https?|mailto):[^\s<>"]+|[\w.+-]+@[\w-]+(?:\.[\w-]+)+|\b\d{1,2}[:h]\d{2}\b/giu;

// A sum followed by its currency: "12480 €", "1 250,50 euros", "3 200 € HT".
const AMOUNT = /(?<![\d,.])(\d{1,3}(?:[ \u00a0\u202f]\d{3})+|\d{4,})(,\d+)?(?=[ \u00a0]?(?:€|euros?\b|EUR\b))/gu;

function groupDigits(digits: string): string {
  const plain = digits.replace(/[ \u00a0\u202f]/g, "");
  return plain.replace(/\B(?=(\d{3})+(?!\d))/g, NBSP);
}

function prose(text: string): string {
  return (
    text
      .replace(/'/g, "’")
      .replace(AMOUNT, (_, whole: string, decimals: string | undefined) => groupDigits(whole) + (decimals ?? ""))
      // A blank before the high punctuation and the closing guillemet becomes unbreakable; a
      // missing one is added after a word, not after a bracket or another sign.
      .replace(/([^\s([{«?!;:%»€])[ \u00a0]?([?!;:%»€])/gu, `$1${NBSP}$2`)
      .replace(/ ([?!;:%»€])/gu, `${NBSP}$1`)
      .replace(/«[ \u00a0]?/gu, `«${NBSP}`)
  );
}

/** The text with French typography in its prose parts; the protected runs are kept byte for byte. */
export function typographier(text: string): string {
  let out = "";
  let last = 0;
  for (const match of text.matchAll(PROTECTED)) {
    const at = match.index;
    out += prose(text.slice(last, at)) + match[0];
    last = at + match[0].length;
  }
  return out + prose(text.slice(last));
}
