// One contact's card: who, how to reach them, where, and what the user noted.
import { useEffect, useRef, useState } from "react";
import type { Contact } from "@norvel/types";
import { Avatar, Badge, Button, Icon, KeyValueList, Section, useToast } from "@norvel/ui";
import { usePlatform } from "../../app/platform";
import { useNavigate } from "../../app/navigation";
import { messageOf, useContactMutations } from "../../app/queries";
import { inlinePhoto, jobLine } from "./grouping";
import { T } from "./texts";

const COPIED_MS = 1400;

function CopyValue({ value }: { value: string }) {
  const [copied, setCopied] = useState(false);
  const toast = useToast();
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = () => {
    const clipboard = navigator.clipboard as Clipboard | undefined;
    if (!clipboard) return void toast.error(T.copyFailed);
    clipboard.writeText(value).then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => toast.error(T.copyFailed),
    );
  };
  return (
    <button
      type="button"
      onClick={copy}
      aria-label={T.copy(value)}
      className="group inline-flex max-w-full items-center gap-1.5 rounded-xs text-left hover:text-accent"
    >
      <span className="truncate">{value}</span>
      {copied ? (
        <span className="inline-flex shrink-0 items-center gap-1 text-xs text-success-600">
          <Icon name="check" size={13} />
          {T.copied}
        </span>
      ) : (
        <Icon name="copy" size={13} className="shrink-0 text-ink-subtle opacity-0 group-hover:opacity-100" />
      )}
    </button>
  );
}

interface ContactCardProps {
  contact: Contact;
  onEdit: () => void;
}

export function ContactCard({ contact, onEdit }: ContactCardProps) {
  const navigate = useNavigate();
  const platform = usePlatform();
  const toast = useToast();
  const { setFavorite } = useContactMutations();
  const job = jobLine(contact);
  const email = contact.emails[0]?.address;
  const phone = contact.phones[0]?.number;

  const toggleFavorite = () =>
    setFavorite
      .mutateAsync({ id: contact.id, favorite: !contact.favorite })
      .catch((error: unknown) => toast.error(T.favoriteFailed, messageOf(error)));

  const address = (parts: readonly string[]) => parts.filter((p) => p.trim() !== "").join(", ");

  return (
    <article aria-label={contact.displayName} className="mx-auto flex w-full max-w-2xl flex-col gap-5 p-6">
      <header className="flex items-center gap-4">
        <Avatar name={contact.displayName} src={inlinePhoto(contact)} size="lg" />
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-xl font-semibold">{contact.displayName}</h2>
          {job !== "" && <p className="truncate text-base text-ink-muted">{job}</p>}
        </div>
        <Button
          variant="secondary"
          size="sm"
          aria-pressed={contact.favorite}
          loading={setFavorite.isPending}
          iconLeft={<Icon name={contact.favorite ? "starFilled" : "star"} size={15} className={contact.favorite ? "text-warning-500" : undefined} />}
          onClick={() => void toggleFavorite()}
        >
          {contact.favorite ? T.favorite : T.addFavorite}
        </Button>
      </header>
      <div className="flex flex-wrap gap-2">
        {email && (
          <Button variant="primary" iconLeft={<Icon name="mail" size={15} />} onClick={() => navigate({ module: "mail", params: { to: email } })}>
            {T.sendMessage}
          </Button>
        )}
        {phone && (
          <Button
            variant="secondary"
            iconLeft={<Icon name="phone" size={15} />}
            // A tel: address holds no blanks (the number as shown keeps them).
            onClick={() => void platform.shell.openExternal(`tel:${phone.replace(/\s+/gu, "")}`).catch(() => undefined)}
          >
            {T.call}
          </Button>
        )}
        <Button variant="ghost" iconLeft={<Icon name="edit" size={15} />} onClick={onEdit}>
          {T.edit}
        </Button>
      </div>
      {(contact.emails.length > 0 || contact.phones.length > 0) && (
        <Section title={T.details} variant="card">
          <KeyValueList
            items={[
              ...contact.emails.map((e) => ({ label: e.label, value: <CopyValue value={e.address} /> })),
              ...contact.phones.map((p) => ({ label: p.label, value: <CopyValue value={p.number} /> })),
            ]}
          />
        </Section>
      )}
      {contact.addresses.length > 0 && (
        <Section title={T.address} variant="card">
          <KeyValueList
            items={contact.addresses.map((a) => ({ label: a.label, value: address([a.street, a.postalCode, a.city, a.country]) }))}
          />
        </Section>
      )}
      {contact.notes && (
        <Section title={T.notes} variant="card">
          <p className="text-base whitespace-pre-line">{contact.notes}</p>
        </Section>
      )}
      {contact.groups.length > 0 && (
        <Section title={T.groups} variant="card">
          <ul className="flex flex-wrap gap-1.5">
            {contact.groups.map((group) => (
              <li key={group}>
                <Badge size="sm">{group}</Badge>
              </li>
            ))}
          </ul>
        </Section>
      )}
    </article>
  );
}
