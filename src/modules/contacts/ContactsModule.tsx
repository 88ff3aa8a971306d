// The contacts screen: the address book by letter, searched and filtered by group, and the
// selected card beside it (over it on a phone).
import { useMemo, useState } from "react";
import type { Contact, ContactQuery } from "@norvel/types";
import {
  Avatar,
  Button,
  cn,
  EmptyState,
  ErrorState,
  Icon,
  IconButton,
  LoadingState,
  SearchInput,
  useEcranEtroit,
} from "@norvel/ui";
import { usePublishAiContext } from "../../app/ai-context";
import { useIntention } from "../../app/intentions";
import { useNavigation } from "../../app/navigation";
import { messageOf, useContacts } from "../../app/queries";
import { ContactCard } from "./ContactCard";
import { inlinePhoto, jobLine, letterGroups } from "./grouping";
import { ModifierContact } from "./ModifierContact";
import { NouveauContact } from "./NouveauContact";
import { GROUP_FILTERS, T, type GroupFilter } from "./texts";

const LIMIT = 300;

export function queryOf(search: string, filter: GroupFilter): ContactQuery {
  const text = search.trim();
  return {
    ...(text !== "" ? { search: text } : {}),
    ...(filter === "Favoris" ? { favoritesOnly: true } : {}),
    ...(filter !== "Tous" && filter !== "Favoris" ? { group: filter } : {}),
    limit: LIMIT,
  };
}

function excerptOf(contact: Contact): string {
  return [contact.company, contact.jobTitle, contact.emails.map((e) => e.address).join(", "), contact.notes]
    .filter((part) => part !== undefined && part !== "")
    .join("\n");
}

export function ContactsModule() {
  const target = useNavigation((s) => s.current);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<GroupFilter>("Tous");
  const [selectedId, setSelectedId] = useState<string | null>(() =>
    target.module === "contacts" ? (target.entityId ?? null) : null,
  );
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<Contact | null>(null);
  const narrow = useEcranEtroit();

  useIntention("contacts.new", () => setCreating(true));

  const contacts = useContacts(queryOf(search, filter));
  const items = useMemo(() => contacts.data?.items ?? [], [contacts.data]);
  const groups = useMemo(() => letterGroups(items), [items]);
  // A card is always shown beside a non-empty list; on a phone only the one chosen covers it.
  const selected = items.find((c) => c.id === selectedId) ?? (narrow ? null : (items[0] ?? null));

  usePublishAiContext(
    selected ? [{ kind: "contact", id: selected.id, label: selected.displayName, excerpt: excerptOf(selected) }] : [],
  );

  let list;
  if (contacts.isPending) {
    list = <LoadingState rows={10} />;
  } else if (contacts.isError) {
    list = <ErrorState compact title={T.errorTitle} message={messageOf(contacts.error)} onRetry={() => void contacts.refetch()} />;
  } else if (items.length === 0) {
    list =
      search.trim() !== "" ? (
        <EmptyState
          compact
          icon="search"
          title={T.noMatch(search.trim())}
          description={T.noMatchText}
          action={{ label: T.clearSearch, onClick: () => setSearch("") }}
        />
      ) : (
        <EmptyState
          compact
          icon="users"
          title={T.noContacts}
          description={T.noContactsText}
          action={{ label: T.newContact, onClick: () => setCreating(true), icon: "plus" }}
        />
      );
  } else {
    list = (
      <div className="min-h-0 flex-1 overflow-y-auto pb-3">
        {groups.map((group) => (
          <section key={group.letter} aria-label={group.letter}>
            <h2 className="sticky top-0 bg-surface px-4 py-1 text-2xs font-semibold text-ink-subtle">{group.letter}</h2>
            <ul>
              {group.contacts.map((contact) => {
                const job = jobLine(contact);
                return (
                  <li key={contact.id}>
                    <button
                      type="button"
                      aria-current={selected?.id === contact.id ? "true" : undefined}
                      onClick={() => setSelectedId(contact.id)}
                      className={cn(
                        "flex w-full items-center gap-3 px-4 py-1.5 text-left hover:bg-surface-hover",
                        selected?.id === contact.id && "bg-surface-selected",
                      )}
                    >
                      <Avatar name={contact.displayName} src={inlinePhoto(contact)} size="sm" decorative />
                      <span className="flex min-w-0 flex-1 flex-col">
                        <span className="truncate text-base">{contact.displayName}</span>
                        {job !== "" && <span className="truncate text-xs text-ink-muted">{job}</span>}
                      </span>
                      {contact.favorite && <Icon name="starFilled" size={13} className="shrink-0 text-warning-500" label={T.favorite} />}
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        ))}
      </div>
    );
  }

  const card = selected ? (
    <ContactCard contact={selected} onEdit={() => setEditing(selected)} />
  ) : (
    <p className="m-auto text-base text-ink-muted">{T.nothingSelected}</p>
  );

  return (
    <div className="flex h-full min-h-0 flex-1">
      <div className={cn("flex min-h-0 shrink-0 flex-col border-r border-line bg-surface", narrow ? "w-full" : "w-[320px]")}>
        <h1 className="sr-only">{T.list}</h1>
        <div className="flex flex-col gap-2 border-b border-line p-3">
          <div className="flex items-center gap-2">
            <SearchInput placeholder={T.search} aria-label={T.search} value={search} onValueChange={setSearch} />
            <IconButton label={T.newContact} icon={<Icon name="plus" size={16} />} onClick={() => setCreating(true)} />
          </div>
          <div role="group" aria-label={T.groups} className="flex flex-wrap gap-1">
            {GROUP_FILTERS.map((name) => (
              <Button
                key={name}
                size="sm"
                variant={filter === name ? "secondary" : "ghost"}
                aria-pressed={filter === name}
                onClick={() => setFilter(name)}
              >
                {name}
              </Button>
            ))}
          </div>
        </div>
        <nav aria-label={T.list} className="flex min-h-0 flex-1 flex-col">
          {list}
        </nav>
      </div>
      {narrow ? (
        selected && (
          <div className="fixed inset-0 z-40 flex flex-col overflow-y-auto bg-canvas">
            <div className="flex h-12 shrink-0 items-center border-b border-line bg-surface px-2">
              <Button variant="ghost" iconLeft={<Icon name="chevronLeft" size={16} />} onClick={() => setSelectedId(null)}>
                {T.close}
              </Button>
            </div>
            {card}
          </div>
        )
      ) : (
        <div className="flex min-w-0 flex-1 overflow-y-auto">{card}</div>
      )}
      <NouveauContact open={creating} onClose={() => setCreating(false)} onCreated={(c) => setSelectedId(c.id)} />
      <ModifierContact contact={editing} onClose={() => setEditing(null)} />
    </div>
  );
}
